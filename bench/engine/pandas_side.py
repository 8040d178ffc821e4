#!/usr/bin/env python3
"""Times pandas reading the tables that engine_bench --csv wrote, for a side-by-side figure.

    engine_bench --csv DIR ...      # writes DIR/monthly_N.csv beside its own figures
    python3 pandas_side.py DIR [--runs N]

For each CSV file: pandas.read_csv of it (DATE parsed as dates), and, when PyTables is
installed (Debian's python3-tables), pandas.read_hdf of the same frame stored once in an
HDF5 file (fixed format, not timed). Prints the median time and nanoseconds per value.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

try:
    import pandas
except ImportError:
    sys.exit("pandas_side.py: pandas is not installed (Debian: python3-pandas)")

try:
    import tables  # noqa: F401  (read_hdf needs it)
    have_hdf = True
except ImportError:
    have_hdf = False


def timed(runs, work):
    times = []
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def series_count(name):
    try:
        return int(name.rsplit("_", 1)[1].split(".")[0])
    except (IndexError, ValueError):
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    names = sorted((n for n in os.listdir(args.directory) if n.endswith(".csv")), key=series_count)
    if not names:
        sys.exit("pandas_side.py: no CSV files in " + args.directory)
    print("pandas %s%s, median of %d runs" % (pandas.__version__, "" if have_hdf else " (no PyTables: CSV only)", args.runs))
    print("%-16s %7s %6s %10s %10s %9s %10s %9s" % ("table", "series", "obs", "values", "csv ms", "ns/value", "hdf5 ms", "ns/value"))
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            path = os.path.join(args.directory, name)
            csv_time, frame = timed(args.runs, lambda: pandas.read_csv(path, parse_dates=["DATE"]))
            values = frame.shape[0] * frame.shape[1]
            hdf_text = ns_text = "-"
            if have_hdf:
                store = os.path.join(scratch, name + ".h5")
                frame.to_hdf(store, key="table", mode="w", format="fixed")
                pandas.read_hdf(store, "table")  # the file in the page cache, as the CSV is
                hdf_time, _ = timed(args.runs, lambda: pandas.read_hdf(store, "table"))
                hdf_text = "%.2f" % (hdf_time * 1e3)
                ns_text = "%.2f" % (hdf_time * 1e9 / values)
            print("%-16s %7d %6d %10d %10.2f %9.2f %10s %9s" % (name[:-4], frame.shape[1] - 1, frame.shape[0], values,
                                                                 csv_time * 1e3, csv_time * 1e9 / values, hdf_text, ns_text))


if __name__ == "__main__":
    main()
