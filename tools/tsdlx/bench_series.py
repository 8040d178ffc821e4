#!/usr/bin/env python3
"""Times `tsdlx series` and `tsdlx print OUTSELECT=ON` on one member of many series.

  bench_series.py --tool build/release/tools/tsdlx/tsdlx --dlxdb build/release/tools/dlxdb/dlxdb
                  [--baseline OTHER_TSDLX] [--series 10000,20000] [--repeat 3]

Builds one annual database per size (a few observations, a description per series) in a
temporary directory, runs each command with each tool in the same run, the two tools in turn
(best of --repeat), and prints the times, and with --baseline the ratio baseline / tool.
`contents` of the same member is timed too: opening and describing the member is the floor
every command pays. The two tools' outputs are checked to be the same, except that in csv an
older tool repeats the heading row of a description member as its first data row (the
member's first observation is that heading), which is left out before comparing.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def build(directory, dlxdb, count):
    data = os.path.join(directory, f"wide{count}.csv")
    meta = os.path.join(directory, f"wide{count}.meta.csv")
    names = [f"S{i:05d}" for i in range(1, count + 1)]
    with open(data, "w") as f:
        f.write("date," + ",".join(names) + "\n")
        for year in range(2000, 2004):
            f.write(f"{year}," + ",".join(str(year + i % 7) for i in range(count)) + "\n")
    with open(meta, "w") as f:
        f.write("series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n")
        for name in names:
            f.write(f"{name},Series {name} of the wide member,SRC,XX,,short,long,AVG\n")
    library = os.path.join(directory, f"lib{count}")
    os.makedirs(library)
    subprocess.run([dlxdb, "build", os.path.join(library, "WIDE"), "--data", data, "--meta", meta], check=True,
                   capture_output=True)
    return library


def timed(commands, repeat):
    """Runs the commands in turn, repeat times; answers each one's best time and its output."""
    best = [None] * len(commands)
    outs = [b""] * len(commands)
    for _ in range(repeat):
        for i, command in enumerate(commands):
            start = time.perf_counter()
            done = subprocess.run(command, capture_output=True)
            elapsed = time.perf_counter() - start
            if done.returncode != 0:
                sys.exit(f"{' '.join(command)}: status {done.returncode}\n{done.stderr.decode()}")
            outs[i] = done.stdout
            best[i] = elapsed if best[i] is None else min(best[i], elapsed)
    return list(zip(best, outs))


def without_repeated_heading(out):
    """The csv output without a second line equal to the heading line."""
    lines = out.split(b"\r\n")
    if len(lines) > 1 and lines[1] == lines[0]:
        del lines[1]
    return b"\r\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dlxdb", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--series", default="10000,20000")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    tools = [("tool", args.tool)] + ([("baseline", args.baseline)] if args.baseline else [])
    print(f"{'series':>7}  {'command':<24}" + "".join(f"{name:>12}" for name, _ in tools)
          + ("       ratio" if args.baseline else ""))
    with tempfile.TemporaryDirectory() as tmp:
        for count in (int(n) for n in args.series.split(",")):
            library = build(tmp, args.dlxdb, count)
            for label, words in (("contents (floor)", ["contents", library, "WIDE"]),
                                 ("series", ["series", library, "-f", "csv"]),
                                 ("print OUTSELECT=ON", ["print", library, "WIDE", "OUTSELECT=ON", "--obs", "all",
                                                         "-f", "csv"])):
                results = timed([[path, *words] for _, path in tools], args.repeat)
                if len(results) == 2:
                    ours, theirs = results[0][1], results[1][1]
                    if label.startswith("print"):
                        theirs = without_repeated_heading(theirs)
                    if ours != theirs:
                        sys.exit(f"{label} at {count} series: the two tools print different output")
                line = f"{count:>7}  {label:<24}" + "".join(f"{seconds:>11.3f}s" for seconds, _ in results)
                if len(results) == 2:
                    line += f"{results[1][0] / results[0][0]:>11.1f}x"
                print(line, flush=True)


if __name__ == "__main__":
    main()
