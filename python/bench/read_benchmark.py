"""Reading a wide member into pandas: tsdlx.read_dlx against pandas.read_csv of the same data
as CSV and numpy.fromfile of the database's DAT file, side by side in one run. It prints
figures; it is not a test.

  PYTHONPATH=build/release/python /usr/bin/python3 python/bench/read_benchmark.py \
      [--dlxdb build/release/tools/dlxdb/dlxdb] [--series 1000] [--months 900] [--repeat 7]
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import tsdlx

ROOT = pathlib.Path(__file__).resolve().parents[2]


def build(directory, series, months, dlxdb):
    rng = np.random.default_rng(20240601)
    values = rng.normal(100.0, 15.0, size=(months, series))
    values[rng.random(values.shape) < 0.01] = np.nan  # a few missing values
    dates = pd.period_range("1950-01", periods=months, freq="M").start_time.strftime("%Y-%m-%d")
    names = [f"S{i:04d}" for i in range(1, series + 1)]
    frame = pd.DataFrame(values, index=pd.Index(dates, name="date"), columns=names)
    csv_path = directory / "bench.csv"
    frame.to_csv(csv_path, float_format="%.17g")
    with open(directory / "bench.meta.csv", "w") as meta:
        meta.write("series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n")
        for name in names:
            meta.write(f"{name},Benchmark series {name},BENCH,XX,,bench,generated for the benchmark,AVG\n")
    library = directory / "library"
    library.mkdir()
    subprocess.run([dlxdb, "build", str(library / "BENCH"), "--data", str(csv_path)], check=True,
                   capture_output=True)
    return library, csv_path, frame


def timed(function, repeat):
    function()  # warm: files in the page cache, the engine started, code paths loaded
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dlxdb", default=str(ROOT / "build" / "release" / "tools" / "dlxdb" / "dlxdb"))
    parser.add_argument("--series", type=int, default=1000)
    parser.add_argument("--months", type=int, default=900)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tsdlx-bench-") as scratch:
        library, csv_path, source = build(pathlib.Path(scratch), args.series, args.months, args.dlxdb)
        dat = library / "BENCH.DAT"

        frame = tsdlx.read_dlx(library, "BENCH")
        assert frame.shape == source.shape
        np.testing.assert_array_equal(frame.to_numpy(), source.to_numpy())

        figures = {
            "tsdlx.read_dlx": timed(lambda: tsdlx.read_dlx(library, "BENCH"), args.repeat),
            "pandas.read_csv": timed(lambda: pd.read_csv(csv_path, index_col=0), args.repeat),
            "numpy.fromfile (DAT)": timed(lambda: np.fromfile(dat, dtype="<f8"), args.repeat),
        }
        print(f"member of {args.series} series x {args.months} months; CSV {os.path.getsize(csv_path) / 1e6:.1f} MB, "
              f"DAT {os.path.getsize(dat) / 1e6:.1f} MB; best and median of {args.repeat} runs")
        for name, (best, median) in figures.items():
            print(f"  {name:<22} best {best * 1e3:9.2f} ms   median {median * 1e3:9.2f} ms")
        read = figures["tsdlx.read_dlx"][0]
        print(f"  read_csv / read_dlx   {figures['pandas.read_csv'][0] / read:7.1f} x  (goal: at least 10)")
        print(f"  read_dlx / fromfile   {read / figures['numpy.fromfile (DAT)'][0]:7.1f} x  (goal: at most 3)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
