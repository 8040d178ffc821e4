"""One library, read every way a user can: the command line by name (csv and json), a
whole-library export (which reads during the listing), Python by name, Python's whole-library
read, a library read in reverse order, and process pools of each start method after a read in
the parent. Every value must be the one the database was built from, bit for bit, and every
missing cell missing."""

import concurrent.futures
import csv
import io
import json
import math
import multiprocessing
import os
import pathlib
import random
import subprocess
import sys

import pytest

import tsdlx

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Member name, the dates it is built from (first, step in days or months), rows. Dates are the
# first days of their periods, so each DATE the engine delivers is the date the CSV gives.
MEMBERS = {
    "YEARS": ("years", 30),
    "QUARTERS": ("quarters", 40),
    "MONTHS": ("months", 120),
    "SUNDAYS": ("weeks", 90),
    "WEEKDAYS": ("weekdays", 150),
}
SERIES = 4


def dates(kind, rows):
    import datetime
    out = []
    if kind in ("years", "quarters", "months"):
        step = {"years": 12, "quarters": 3, "months": 1}[kind]
        for r in range(rows):
            month = r * step
            out.append(datetime.date(1991 + month // 12, month % 12 + 1, 1))
    elif kind == "weeks":
        first = datetime.date(1999, 12, 5)  # a Sunday
        out = [first + datetime.timedelta(days=7 * r) for r in range(rows)]
    else:
        day = datetime.date(2001, 1, 1)  # a Monday
        while len(out) < rows:
            if day.weekday() < 5:
                out.append(day)
            day += datetime.timedelta(days=1)
    return out


@pytest.fixture(scope="module")
def built(tmp_path_factory, dlxdb):
    """The library directory and, per member, its dates and its values (None for missing)."""
    rng = random.Random(20261218)
    root = tmp_path_factory.mktemp("every_way")
    directory = root / "library"
    directory.mkdir()
    expected = {}
    for name, (kind, rows) in MEMBERS.items():
        names = [f"{name[:3]}{c}" for c in range(SERIES)]
        days = dates(kind, rows)
        table = []
        for _ in days:
            # Values of every magnitude and sign, written so that they read back exactly.
            table.append([None if rng.random() < 0.1 else rng.uniform(-1, 1) * 10 ** rng.randint(-8, 12)
                          for _ in names])
        lines = ["date," + ",".join(names)]
        for day, row in zip(days, table):
            lines.append(day.isoformat() + "," + ",".join("" if v is None else repr(v) for v in row))
        (root / f"{name}.csv").write_text("\n".join(lines) + "\n")
        (root / f"{name}.meta.csv").write_text(
            "series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n"
            + "".join(f"{s},Series {s},SRC,XX,,short,long,AVG\n" for s in names))
        subprocess.run([dlxdb, "build", str(directory / name), "--data", str(root / f"{name}.csv")], check=True,
                       capture_output=True)
        expected[name] = ([d.isoformat() for d in days], names, table)
    return str(directory), expected


def tool():
    path = os.environ.get("TSDLX_TOOL") or str(ROOT / "build" / "release" / "tools" / "tsdlx" / "tsdlx")
    assert os.path.isfile(path), f"no tsdlx at {path}"
    return path


def same(got, want):
    if want is None:
        return got is None or (isinstance(got, float) and math.isnan(got))
    return got is not None and float(got) == want


def check_rows(member, rows, expected):
    """rows: (iso date, {series: value or None}) in order."""
    want_dates, names, table = expected[member]
    assert [r[0] for r in rows] == want_dates, member
    wrong = [(member, d, s, values.get(s), want[i])
             for (d, values), want in zip(rows, table) for i, s in enumerate(names)
             if not same(values.get(s), want[i])]
    assert not wrong, wrong[:5]


def parse_csv(text):
    reader = csv.DictReader(io.StringIO(text))
    return [(r.pop("DATE"), {k: (float(v) if v != "" else None) for k, v in r.items()}) for r in reader]


def frame_rows(frame):
    return [(p.start_time.date().isoformat(), {c: frame.at[p, c] for c in frame.columns}) for p in frame.index]


def test_the_command_line_by_name_in_csv_and_json(built):
    directory, expected = built
    for member in MEMBERS:
        out = subprocess.run([tool(), "print", directory, member, "--obs", "all", "--format", "csv"],
                             capture_output=True, text=True, check=True).stdout
        check_rows(member, parse_csv(out), expected)
        out = subprocess.run([tool(), "print", directory, member, "--obs", "all", "--format", "json"],
                             capture_output=True, text=True, check=True).stdout
        rows = [json.loads(line) for line in out.splitlines()]
        check_rows(member, [(r.pop("DATE"), r) for r in rows], expected)


def test_a_whole_library_export_read_during_the_listing(built, tmp_path):
    directory, expected = built
    subprocess.run([tool(), "export", directory, "-o", str(tmp_path / "out")], capture_output=True, text=True,
                   check=True)
    written = sorted(p.name for p in (tmp_path / "out").iterdir())
    assert written == sorted(f"{m}.csv" for m in MEMBERS)
    for member in MEMBERS:
        check_rows(member, parse_csv((tmp_path / "out" / f"{member}.csv").read_text()), expected)


def test_python_by_name_whole_library_and_in_any_order(built):
    directory, expected = built
    for member in MEMBERS:
        check_rows(member, frame_rows(tsdlx.read_dlx(directory, member)), expected)
    everything = tsdlx.read_dlx(directory)
    assert sorted(everything) == sorted(MEMBERS)
    for member, frame in everything.items():
        check_rows(member, frame_rows(frame), expected)
    with tsdlx.Library(directory) as lib:
        for member in reversed(lib.members()):
            check_rows(member, frame_rows(lib.read(member)), expected)


def _read_in_worker(arguments):
    directory, member = arguments
    frame = tsdlx.read_dlx(directory, member)
    return member, frame_rows(frame)


@pytest.mark.parametrize("method", ["fork", "forkserver", "spawn"])
def test_process_pools_after_a_read_in_the_parent(built, method):
    directory, expected = built
    check_rows("MONTHS", frame_rows(tsdlx.read_dlx(directory, "MONTHS")), expected)
    context = multiprocessing.get_context(method)
    jobs = [(directory, m) for m in MEMBERS] * 3
    with concurrent.futures.ProcessPoolExecutor(max_workers=4, mp_context=context) as pool:
        for member, rows in pool.map(_read_in_worker, jobs):
            check_rows(member, rows, expected)
    # The parent reads on, and still reads right.
    for member in MEMBERS:
        check_rows(member, frame_rows(tsdlx.read_dlx(directory, member)), expected)


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-q"]))
