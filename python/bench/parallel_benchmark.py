"""Reading a whole library in worker processes: tsdlx.read_dlx(path) in this process, with
workers=1 and with workers=N, side by side in one run, and the ratios. It prints figures; it
is not a test.

  PYTHONPATH=build/release/python /usr/bin/python3 python/bench/parallel_benchmark.py \
      [--dlxdb build/release/tools/dlxdb/dlxdb] [--members 48] [--series 400] [--months 600] \
      [--workers 8] [--repeat 3]
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import tsdlx

ROOT = pathlib.Path(__file__).resolve().parents[2]


def build(directory, members, series, months, dlxdb):
    """A library of `members` monthly members of `series` series over `months` months."""
    rng = np.random.default_rng(20240602)
    dates = pd.period_range("1960-01", periods=months, freq="M").start_time.strftime("%Y-%m-%d")
    names = [f"S{i:04d}" for i in range(1, series + 1)]
    library = directory / "library"
    library.mkdir()
    with open(directory / "m.meta.csv", "w") as meta:
        meta.write("series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n")
        for name in names:
            meta.write(f"{name},Benchmark series {name},BENCH,XX,,bench,generated for the benchmark,AVG\n")
    for m in range(members):
        frame = pd.DataFrame(rng.normal(100.0, 15.0, size=(months, series)), index=pd.Index(dates, name="date"),
                             columns=names)
        frame.to_csv(directory / "m.csv", float_format="%.17g")
        subprocess.run([dlxdb, "build", str(library / f"M{m:02d}"), "--data", str(directory / "m.csv"),
                        "--meta", str(directory / "m.meta.csv")], check=True, capture_output=True)
    return str(library)


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dlxdb", default=str(ROOT / "build" / "release" / "tools" / "dlxdb" / "dlxdb"))
    parser.add_argument("--members", type=int, default=48)
    parser.add_argument("--series", type=int, default=400)
    parser.add_argument("--months", type=int, default=600)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tsdlx-parallel-bench-") as temporary:
        library = build(pathlib.Path(temporary), args.members, args.series, args.months, args.dlxdb)
        print(f"{args.members} members of {args.series} series x {args.months} months; "
              f"{os.cpu_count()} cores seen; best of {args.repeat}")
        reference = tsdlx.read_dlx(library)  # the engine started, files in the page cache
        runs = {"in this process": None, "workers=1": 1, f"workers={args.workers}": args.workers}
        best, first = {}, {}
        for _ in range(args.repeat):
            for label, workers in runs.items():
                seconds, frames = timed(lambda: tsdlx.read_dlx(library, workers=workers))
                assert list(frames) == list(reference) and all(frames[k].equals(reference[k]) for k in frames)
                first.setdefault(label, seconds)  # with workers: the pool started by this read
                best[label] = min(best.get(label, seconds), seconds)
        for label, seconds in best.items():
            print(f"  {label:<16} {seconds * 1000:9.0f} ms   (first read {first[label] * 1000:.0f} ms)")
        one, many = best["workers=1"], best[f"workers={args.workers}"]
        print(f"  workers={args.workers} is {one / many:.2f} times as fast as workers=1, "
              f"{best['in this process'] / many:.2f} times as fast as the read in this process")
    return 0


if __name__ == "__main__":
    sys.exit(main())
