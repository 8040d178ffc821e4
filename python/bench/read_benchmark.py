"""Reading members into pandas, side by side in one run: for monthly members of 900 months at
1,000 and 10,000 series, the engine's own read in-process (through the client session, without
Python: assign, open, describe, every record, close, deassign), tsdlx.read_dlx, pandas.read_csv
of the same data as CSV, pandas.read_hdf of it in an HDF5 file (fixed format) and numpy.load
of its values as a .npy file, each with its ratio to the engine; then whole libraries of small
members read by read_dlx, the cost per member of 2,000 members beside 250. It prints figures;
it is not a test.

  PYTHONPATH=build/release/python /usr/bin/python3 python/bench/read_benchmark.py \\
      [--dlxdb build/release/tools/dlxdb/dlxdb] [--series 1000,10000] [--months 900] \\
      [--repeat 7] [--members 250,2000]

The runs of a member are interleaved (each round reads it once each way, after one untimed
round that puts the files in the page cache), so that the ratios compare runs made under the
same load; the figures are the medians. read_hdf needs PyTables (Debian's python3-tables); it
is left out, with a note, where that is not installed.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
import pandas as pd

import tsdlx
from tsdlx import _session

ROOT = pathlib.Path(__file__).resolve().parents[2]
MEMBER = "BENCH"

try:
    import tables  # noqa: F401  (pandas' HDF5 support needs it)
    HAVE_HDF = True
except ImportError:
    HAVE_HDF = False


def write_member(directory, name, values, dlxdb, first_month="1950-01"):
    """Builds the member NAME in `directory` from a (months x series) array, with the CSV the
    database is built from; answers the CSV's path and the frame it holds."""
    months, series = values.shape
    dates = pd.period_range(first_month, periods=months, freq="M").start_time
    names = [f"S{i:05d}" for i in range(1, series + 1)]
    frame = pd.DataFrame(values, index=pd.Index(dates, name="date"), columns=names)
    csv_path = directory / f"{name.lower()}.csv"
    frame.to_csv(csv_path, date_format="%Y-%m-%d")
    with open(directory / f"{name.lower()}.meta.csv", "w") as meta:
        meta.write("series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n")
        for series_name in names:
            meta.write(f"{series_name},Benchmark series {series_name},BENCH,XX,,bench,generated,AVG\n")
    library = directory / "library"
    library.mkdir(exist_ok=True)
    subprocess.run([dlxdb, "build", str(library / name), "--data", str(csv_path)], check=True, capture_output=True)
    return library, csv_path, frame


def generated_values(months, series, seed):
    """Values with two decimals, as economic series have them, and 1% missing."""
    rng = np.random.default_rng(seed)
    values = np.round(rng.normal(100.0, 15.0, size=(months, series)), 2)
    values[rng.random(values.shape) < 0.01] = np.nan
    return values


def engine_read(library, member):
    """The engine's own read of a member, through the client session without Python."""
    path = os.fsencode(str(library))
    return _session.call(lambda session: session.read_records_only(path, "", os.fsencode(member)))


def interleaved(contenders, repeat):
    """Median seconds of each contender, the runs interleaved round by round after one untimed
    round."""
    times = {name: [] for name in contenders}
    for round_number in range(repeat + 1):
        for name, work in contenders.items():
            start = time.perf_counter()
            work()
            elapsed = time.perf_counter() - start
            if round_number:
                times[name].append(elapsed)
    return {name: statistics.median(values) for name, values in times.items()}


def member_figures(scratch, series, months, repeat, dlxdb):
    directory = scratch / f"member_{series}"
    directory.mkdir()
    values = generated_values(months, series, 20240601 + series)
    library, csv_path, source = write_member(directory, MEMBER, values, dlxdb)
    npy_path = directory / "values.npy"
    np.save(npy_path, values)
    hdf_path = directory / "bench.h5"
    if HAVE_HDF:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # PyTables' performance notes on wide fixed frames
            source.to_hdf(hdf_path, key="table", mode="w", format="fixed")

    # The same data every way before anything is timed.
    frame = tsdlx.read_dlx(library, MEMBER)
    assert frame.shape == source.shape, (frame.shape, source.shape)
    np.testing.assert_array_equal(frame.to_numpy(), source.to_numpy())
    records, _ = engine_read(library, MEMBER)
    assert records == months, records

    contenders = {
        "engine in-process": lambda: engine_read(library, MEMBER),
        "tsdlx.read_dlx": lambda: tsdlx.read_dlx(library, MEMBER),
        "pandas.read_csv": lambda: pd.read_csv(csv_path, index_col=0, parse_dates=True),
    }
    if HAVE_HDF:
        contenders["pandas.read_hdf (fixed)"] = lambda: pd.read_hdf(hdf_path, "table")
    contenders["numpy.load (.npy)"] = lambda: np.load(npy_path)
    sizes = {"CSV": os.path.getsize(csv_path), "DAT": os.path.getsize(library / f"{MEMBER}.DAT")}
    figures = interleaved(contenders, repeat)
    # The reads above drop each frame before the next read, so each writes into the block the
    # one before gave back. A program that keeps its frames has every read write into a fresh
    # block: timed apart, beside the engine again, with every frame held until the end.
    held = []
    fresh = interleaved({"engine in-process": lambda: engine_read(library, MEMBER),
                         "tsdlx.read_dlx": lambda: held.append(tsdlx.read_dlx(library, MEMBER))}, repeat)
    held.clear()
    return figures, fresh, sizes


def library_figures(scratch, member_counts, repeat, dlxdb):
    """Whole libraries of small members (10 monthly series of 120 months each, copies of one
    database), read by read_dlx; answers the median seconds by member count."""
    directory = scratch / "small"
    directory.mkdir()
    library, _, _ = write_member(directory, "SMALL", generated_values(120, 10, 7), dlxdb, first_month="2000-01")
    figures = {}
    for count in member_counts:
        target = scratch / f"library_{count}"
        target.mkdir()
        for k in range(1, count + 1):
            for extension in ("DAT", "idx"):
                shutil.copyfile(library / f"SMALL.{extension}", target / f"M{k:05d}.{extension}")
        frames = tsdlx.read_dlx(target)
        assert len(frames) == count, len(frames)
        figures[count] = interleaved({"read_dlx": lambda: tsdlx.read_dlx(target)}, repeat)["read_dlx"]
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dlxdb", default=str(ROOT / "build" / "release" / "tools" / "dlxdb" / "dlxdb"))
    parser.add_argument("--series", default="1000,10000", help="member widths, comma-separated")
    parser.add_argument("--months", type=int, default=900)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--members", default="250,2000", help="sizes of the whole libraries, comma-separated")
    args = parser.parse_args()
    widths = [int(n) for n in args.series.split(",") if n]
    member_counts = [int(n) for n in args.members.split(",") if n]

    print(f"tsdlx {tsdlx.module_path()}; pandas {pd.__version__}, numpy {np.__version__}; "
          f"medians of {args.repeat} interleaved runs")
    if not HAVE_HDF:
        print("note: PyTables is not installed (Debian: python3-tables): read_hdf is left out")
    with tempfile.TemporaryDirectory(prefix="tsdlx-bench-") as scratch_name:
        scratch = pathlib.Path(scratch_name)
        for series in widths:
            figures, fresh, sizes = member_figures(scratch, series, args.months, args.repeat, args.dlxdb)
            engine = figures["engine in-process"]
            print(f"\nmember of {series:,} series x {args.months} months ({series * args.months:,} values; "
                  f"CSV {sizes['CSV'] / 1e6:.1f} MB, DAT {sizes['DAT'] / 1e6:.1f} MB)")
            print(f"  {'':<26} {'ms':>9} {'ns/value':>9} {'x engine':>9}")
            for name, seconds in figures.items():
                print(f"  {name:<26} {seconds * 1e3:9.2f} {seconds * 1e9 / (series * args.months):9.2f} "
                      f"{seconds / engine:9.2f}")
            read = figures["tsdlx.read_dlx"]
            print(f"  read_dlx / engine        {read / engine:6.2f} x  (goal: at most 1.25)")
            print(f"  read_csv / read_dlx      {figures['pandas.read_csv'] / read:6.1f} x  (goal: at least 10)")
            if HAVE_HDF:
                print(f"  read_hdf / read_dlx      {figures['pandas.read_hdf (fixed)'] / read:6.2f} x")
            held_read, held_engine = fresh["tsdlx.read_dlx"], fresh["engine in-process"]
            print(f"  every frame held (each read a fresh block): read_dlx {held_read * 1e3:.2f} ms, "
                  f"engine {held_engine * 1e3:.2f} ms, read_dlx / engine {held_read / held_engine:.2f} x")
        if member_counts:
            figures = library_figures(scratch, member_counts, args.repeat, args.dlxdb)
            print("\nwhole libraries of small members (10 monthly series x 120 months each), read_dlx(path):")
            print(f"  {'members':>8} {'ms':>10} {'ms/member':>10} {'x per member':>13}")
            base = member_counts[0]
            for count, seconds in figures.items():
                per_member = seconds / count
                print(f"  {count:>8,} {seconds * 1e3:10.1f} {per_member * 1e3:10.3f} "
                      f"{per_member / (figures[base] / base):13.2f}")
            print(f"  (x per member: the cost per member against the library of {base}; 1.0 is linear)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
