#!/usr/bin/env python3
"""tsdlx end to end: the built tool over the sample library and small libraries built here.

The environment names what the build made: TSDLX_TOOL (the tsdlx program), TSDLX_DLXDB (the
database builder), TSDLX_SAMPLE_LIBRARY, TSDLX_SAMPLE_DATA (examples/data), TSDLX_SOURCE_DIR
and TSDLX_BINARY_DIR. Run one group with `test_tsdlx.py GroupName`.
"""
import csv
import datetime
import io
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ["TSDLX_TOOL"]
DLXDB = os.environ["TSDLX_DLXDB"]
LIBRARY = os.environ["TSDLX_SAMPLE_LIBRARY"]
DATA = os.environ["TSDLX_SAMPLE_DATA"]
SOURCE_DIR = os.environ["TSDLX_SOURCE_DIR"]
BINARY_DIR = os.environ["TSDLX_BINARY_DIR"]

# Sample members of one frequency and the sample file each was built from (ANNUAL from 1900 on).
SAMPLE_FILES = {
    "ANNUAL": ("annual.csv", "1900-01-01"),
    "QUARTER": ("quarterly.csv", None),
    "MONTHLY": ("monthly.csv", None),
    "WEEKLY": ("weekly.csv", None),
    "WEEKWED": ("weekly_wed.csv", None),
    "WEEKFRI": ("weekly_fri.csv", None),
    "BUSINESS": ("business.csv", None),
}


def run(*args, env=None, check=None, cwd=None):
    """Runs tsdlx; answers (exit status, stdout, stderr)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    # Bytes, decoded here: text mode would turn csv's CRLF line ends into LF.
    p = subprocess.run([TOOL, *args], capture_output=True, env=full_env, cwd=cwd)
    out, err = p.stdout.decode(), p.stderr.decode()
    if check is not None and p.returncode != check:
        raise AssertionError(f"tsdlx {' '.join(args)}: status {p.returncode}, not {check}\n{err}")
    return p.returncode, out, err


def read_csv(text):
    return list(csv.DictReader(io.StringIO(text, newline="")))


def sample_rows(member):
    name, first = SAMPLE_FILES[member]
    with open(os.path.join(DATA, name), newline="") as f:
        rows = list(csv.DictReader(f))
    return {r["date"]: r for r in rows if first is None or r["date"] >= first}


def build_database(directory, name, data_csv, meta_csv):
    data = os.path.join(directory, name.lower() + ".csv")
    meta = os.path.join(directory, name.lower() + ".meta.csv")
    with open(data, "w", newline="") as f:
        f.write(data_csv)
    with open(meta, "w", newline="") as f:
        f.write(meta_csv)
    out = os.path.join(directory, "lib")
    os.makedirs(out, exist_ok=True)
    subprocess.run([DLXDB, "build", os.path.join(out, name), "--data", data, "--meta", meta], check=True,
                   capture_output=True)
    return out


# A one-member library whose descriptions need quoting in csv, and whose values need every digit.
SMALL_DATA = "date,PI_ISH,TENTH\n2001-01-01,3.141592653589793,0.1\n2002-01-01,,1e-300\n2003-01-01,-2.5e+17,\n"
SMALL_META = (
    "series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n"
    'PI_ISH,"Pi, nearly; with a ""quote""",SRC,US,,short,"long, with comma",AVG\n'
    "TENTH,One tenth,SRC,US,,short,long,AVG\n"
)


def damaged_library(directory):
    """A library of four databases: AAA and DDD good, BBB without its index file, CCC with a
    cut index file. Answers its path."""
    lib = os.path.join(directory, "lib")
    os.makedirs(lib)
    copies = [("ANNUAL.DAT", "AAA.DAT"), ("ANNUAL.idx", "AAA.idx"), ("QUARTER.DAT", "BBB.DAT"),
              ("QUARTER.DAT", "CCC.DAT"), ("QUARTER.DAT", "DDD.DAT"), ("QUARTER.idx", "DDD.idx")]
    for source, target in copies:
        shutil.copy(os.path.join(LIBRARY, source), os.path.join(lib, target))
    with open(os.path.join(LIBRARY, "QUARTER.idx"), "rb") as f:
        index = f.read()
    with open(os.path.join(lib, "CCC.idx"), "wb") as f:
        f.write(index[:3000])
    return lib


def from_repository_root(words):
    """Runs a documented command line from the repository root, in the build this test runs in
    (which may not be build/release)."""
    rel = os.path.relpath(BINARY_DIR, SOURCE_DIR)
    words = [w.replace("build/release", rel, 1) if w.startswith("build/release") else w for w in words]
    p = subprocess.run(words, cwd=SOURCE_DIR, capture_output=True)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


class Usage(unittest.TestCase):
    def test_help_and_version(self):
        for args in (["--help"], ["-h"], ["print", "--help"], ["export", "-h"]):
            status, out, err = run(*args)
            self.assertEqual(status, 0, args)
            self.assertIn("usage:", out)
            self.assertEqual(err, "")
        status, out, _ = run("--version")
        self.assertEqual(status, 0)
        self.assertRegex(out, r"engine +TSDLXENG \d\.\d\d")
        self.assertRegex(out, r"DLX API +\S")

    def test_usage_errors_exit_2(self):
        cases = [
            [],
            ["bogus"],
            ["print", LIBRARY],
            ["print", LIBRARY, "QUARTER", "--obs", "many"],
            ["print", LIBRARY, "QUARTER", "--format", "xml"],
            ["print", LIBRARY, "QUARTER", "--bogus"],
            ["members", LIBRARY, "--obs", "3"],
            ["export", LIBRARY, "QUARTER"],
            ["export", LIBRARY, "QUARTER", "-o", "x", "--format", "markdown"],
            ["print", LIBRARY, "QUARTER", "1BAD=3"],
        ]
        for args in cases:
            status, out, err = run(*args)
            self.assertEqual(status, 2, args)
            self.assertEqual(out, "", args)
            self.assertIn("usage:", err, args)

    def test_help_example_works_from_the_repository_root(self):
        _, out, _ = run("--help")
        lines = out.splitlines()
        at = next(i for i, l in enumerate(lines) if l.startswith("example"))
        command = " ".join(l.strip().rstrip("\\") for l in lines[at + 1:] if l.strip())
        words = shlex.split(command)
        self.assertEqual(words[0], "build/release/tools/tsdlx/tsdlx")
        status, out, err = from_repository_root(words)
        self.assertEqual(status, 0, err)
        self.assertNotIn("ERROR", err)
        self.assertTrue(out.startswith("DATE"))

    def test_quiet_leaves_warnings_and_errors(self):
        args = ["print", LIBRARY, "MONTHLY", "FREQ=QTR", "FORCE=FREQ", "AGGMODE=STRCT", "--obs", "1"]
        _, out, full = run(*args, check=0)
        for quiet in ("-q", "--quiet"):
            with self.subTest(quiet=quiet):
                _, quiet_out, err = run(*args, quiet, check=0)
                self.assertEqual(quiet_out, out)
                self.assertEqual(err.splitlines(), [l for l in full.splitlines() if not l.startswith("NOTE: ")])
                self.assertIn("WARNING: The AGGMODE= value STRCT", err)
                self.assertNotIn("DLX API library reports version", err)
                self.assertNotIn("was not given", err)
        # An error and its text stay; an export's progress lines go.
        with tempfile.TemporaryDirectory() as tmp:
            dmg = os.path.join(tmp, "dmg")
            os.mkdir(dmg)
            for extension in (".DAT", ".idx"):
                shutil.copy(os.path.join(LIBRARY, "QUARTER" + extension), dmg)
            with open(os.path.join(dmg, "QUARTER.DAT"), "r+b") as f:
                f.seek(100)
                byte = f.read(1)
                f.seek(100)
                f.write(bytes([byte[0] ^ 0xFF]))
            status, _, err = run("export", dmg, "-o", os.path.join(tmp, "out"), "-q")
            self.assertEqual(status, 1)
            self.assertIn("fail their checksum", err)
            self.assertIn("tsdlx: member QUARTER:", err)
            _, _, err = run("export", LIBRARY, "ANNUAL", "-o", os.path.join(tmp, "out"), "-q", check=0)
            self.assertEqual(err, "")
        # -v asks for what the tool says anyway.
        self.assertEqual(run(*args, "-v", check=0)[2], full)

    def test_iso_dates_for_start_and_end(self):
        wanted = run("print", LIBRARY, "QUARTER", "START=19900101", "END=19911231", "-f", "csv", check=0)[1]
        self.assertEqual(len(read_csv(wanted)), 8)
        for options in (["START=1990-01-01", "END=1991-12-31"], ["--start", "1990-01-01", "--end=1991-12-31"],
                        ["begin=1990-01-01", "enddate='1991-12-31'"]):
            with self.subTest(options=options):
                self.assertEqual(run("print", LIBRARY, "QUARTER", *options, "-f", "csv", check=0)[1], wanted)
        for bad in ("START=1990-02-30", "--end=1991-13-01", "STARTDATE=19x0-01-01"):
            with self.subTest(bad=bad):
                status, out, err = run("print", LIBRARY, "QUARTER", *bad.split(" "))
                self.assertEqual(status, 2, err)
                self.assertIn("takes a date written YYYYMMDD or YYYY-MM-DD", err)

    def test_did_you_mean(self):
        # (arguments, what the engine's line says, the spelling offered, exit status)
        cases = [
            (["KEPP=REALGDP"], "The LIBNAME option KEPP is not recognised.", "Did you mean KEEP=?", 1),
            (["Outselct=ON"], "The LIBNAME option OUTSELCT is not recognised.", "Did you mean OUTSELECT=?", 1),
            (["STRAT=19900101"], "The option STRAT is not recognised as an option with a numeric value.",
             "Did you mean START=?", 1),
            (["FREQ=QUATERLY"], "The frequency QUATERLY is not recognised.", "Did you mean QUARTERLY?", 1),
            (["AGGMODE=STRCT"], "The AGGMODE= value STRCT is not recognised", "Did you mean STRICT?", 0),
            (["OUTSELECT=OM"], "The OUTSELECT= value OM is not recognised", "Did you mean ON?", 0),
            (["FORCE=FRQE"], "The FORCE= value FRQE is not recognised", "Did you mean FREQ?", 0),
        ]
        for args, line, offered, status in cases:
            with self.subTest(args=args):
                got, _, err = run("print", LIBRARY, "QUARTER", *args, "--obs", "1")
                self.assertEqual(got, status, err)
                # The spelling is offered on the engine's own line.
                said = [l for l in err.splitlines() if line in l]
                self.assertEqual(len(said), 1, err)
                self.assertTrue(said[0].endswith(offered), said[0])
        # Nothing near: no guess.
        _, _, err = run("print", LIBRARY, "QUARTER", "ZQXWV=A")
        self.assertIn("ZQXWV is not recognised.", err)
        self.assertNotIn("Did you mean", err)
        # A mistyped FORCE= with FREQ= would only select the series of that frequency: refused.
        status, out, err = run("print", LIBRARY, "MONTHLY", "FREQ=QTR", "FORCE=FRQ")
        self.assertEqual(status, 1, err)
        self.assertEqual(out, "")
        self.assertIn("tsdlx: FORCE=FRQ is not a FORCE= value", err)
        self.assertIn("give FORCE=FREQ", err)

    def test_intervalds_is_taken_by_the_reading_commands(self):
        for command in (["print", LIBRARY, "QUARTER", "--obs", "1"], ["contents", LIBRARY, "QUARTER"]):
            status, _, err = run(*command, "--intervalds", "FISCAL=CAL.FISCAL")
            self.assertEqual(status, 0, err)
        self.assertEqual(run("info", "--intervalds", "X")[0], 2)

    def test_memory_budget_and_checked_pools_leave_the_output_alone(self):
        # A budget of one byte builds every record through the column file in the smallest
        # chunks; the checked pools see no fault.
        _, expected, _ = run("print", LIBRARY, "MONTHLY", "--format", "csv", check=0)
        for extra in (["--memory", "1"], ["--memory", "64K", "--checked"], ["--checked"]):
            status, out, err = run("print", LIBRARY, "MONTHLY", "--format", "csv", *extra)
            self.assertEqual(status, 0, err)
            self.assertEqual(out, expected, extra)
        self.assertEqual(run("info", "--memory", "1M")[0], 2)

    def test_missing_module_says_where_it_looked(self):
        status, out, err = run("members", LIBRARY, env={"TSDLX_MODULE": "/nonexistent/tsdlxeng.so"})
        self.assertEqual(status, 1)
        self.assertIn("/nonexistent/tsdlxeng.so", err)
        self.assertIn("--module", err)
        self.assertIn("TSDLX_MODULE", err)

    def test_module_found_next_to_the_tool(self):
        env = dict(os.environ)
        env.pop("TSDLX_MODULE", None)
        p = subprocess.run([TOOL, "members", LIBRARY], capture_output=True, text=True, env=env)
        self.assertEqual(p.returncode, 0, p.stderr)


class Members(unittest.TestCase):
    def test_one_member_a_line(self):
        _, out, _ = run("members", LIBRARY, check=0)
        expected = sorted(f[:-4] for f in os.listdir(LIBRARY) if f.endswith(".DAT"))
        self.assertEqual(out.splitlines(), expected)


class PrintCsv(unittest.TestCase):
    def test_values_equal_the_sample_files(self):
        for member in SAMPLE_FILES:
            with self.subTest(member=member):
                _, out, err = run("print", LIBRARY, member, "--format", "csv", check=0)
                self.assertNotIn("ERROR", err)
                self.assertIn("\r\n", out)
                rows = read_csv(out)
                source = sample_rows(member)
                self.assertGreater(len(rows), 10)
                seen = set()
                for row in rows:
                    date = row["DATE"]
                    self.assertRegex(date, r"^\d{4}-\d\d-\d\d$")
                    seen.add(date)
                    expected = source.get(date)
                    for name, text in row.items():
                        if name == "DATE":
                            continue
                        want = expected.get(name, "") if expected else ""
                        if want.strip() in ("", "NA", "."):
                            self.assertEqual(text, "", (member, date, name))
                        else:
                            self.assertEqual(float(text), float(want), (member, date, name))
                            # The shortest text that reads back to the same double.
                            self.assertLessEqual(len(text.lstrip("-")), len(repr(float(want)).lstrip("-")) + 1)
                # Every sample row with a value inside the member's range is delivered.
                first, last = min(seen), max(seen)
                for date, r in source.items():
                    if first <= date <= last and any(v.strip() for k, v in r.items() if k != "date"):
                        self.assertIn(date, seen, (member, date))

    def test_full_precision_and_missing_values(self):
        with tempfile.TemporaryDirectory() as tmp:
            lib = build_database(tmp, "SMALL", SMALL_DATA, SMALL_META)
            _, out, _ = run("print", lib, "SMALL", "-f", "csv", check=0)
            rows = read_csv(out)
            self.assertEqual([r["DATE"] for r in rows], ["2001-01-01", "2002-01-01", "2003-01-01"])
            self.assertEqual([r["PI_ISH"] for r in rows], ["3.141592653589793", "", "-2.5e+17"])
            self.assertEqual([r["TENTH"] for r in rows], ["0.1", "1e-300", ""])


class PrintOtherFormats(unittest.TestCase):
    def test_json_lines_match_csv(self):
        _, out_csv, _ = run("print", LIBRARY, "QUARTER", "-f", "csv", check=0)
        _, out_json, _ = run("print", LIBRARY, "QUARTER", "-f", "json", check=0)
        objects = [json.loads(line) for line in out_json.splitlines()]
        rows = read_csv(out_csv)
        self.assertEqual(len(objects), len(rows))
        for obj, row in zip(objects, rows):
            self.assertEqual(list(obj), list(row))
            for k, v in obj.items():
                if v is None:
                    self.assertEqual(row[k], "")
                elif k == "DATE":
                    self.assertEqual(v, row[k])
                else:
                    self.assertEqual(v, float(row[k]))

    def test_table_and_markdown_use_the_display_format(self):
        cases = [("ANNUAL", "1900"), ("QUARTER", "1959Q1"), ("MONTHLY", "JAN1949"), ("BUSINESS", "30DEC1977")]
        for member, first in cases:
            with self.subTest(member=member):
                _, table, _ = run("print", LIBRARY, member, "--obs", "2", check=0)
                lines = table.splitlines()
                self.assertEqual(len(lines), 3)
                self.assertTrue(lines[0].startswith("DATE"))
                self.assertEqual(lines[1].split()[0], first)
                _, md, _ = run("print", LIBRARY, member, "--obs", "1", "-f", "markdown", check=0)
                lines = md.splitlines()
                self.assertEqual(len(lines), 3)
                self.assertRegex(lines[1], r"^\|(-+:?\|)+$")
                self.assertEqual(lines[2].split("|")[1].strip(), first)
                self.assertEqual(lines[0].count("|"), lines[2].count("|"))
        _, table, _ = run("print", LIBRARY, "MONTHLY", "--obs", "1", "--keep", "AIRPASS,TCM1Y", check=0)
        self.assertEqual(table.splitlines()[1].split(), ["JAN1949", "112", "."])

    def test_description_members_in_machine_formats_have_no_heading_row(self):
        series = read_csv(run("series", LIBRARY, "-f", "csv", check=0)[1])
        names = [r["NAME"] for r in series if r["MEMBER"] == "QUARTER"]
        rows = read_csv(run("print", LIBRARY, "QUARTER", "OUTSELECT=ON", "-f", "csv", check=0)[1])
        self.assertEqual([r["NAME"] for r in rows], names)
        lines = run("print", LIBRARY, "QUARTER", "OUTSELECT=ON", "-f", "json", check=0)[1].splitlines()
        self.assertEqual([json.loads(l)["NAME"] for l in lines], names)
        # --obs counts series rows.
        rows = read_csv(run("print", LIBRARY, "QUARTER", "OUTSELECT=ON", "-f", "csv", "--obs", "2", check=0)[1])
        self.assertEqual([r["NAME"] for r in rows], names[:2])
        # The table keeps the heading observation, as the member has it.
        table = run("print", LIBRARY, "QUARTER", "OUTSELECT=ON", "--obs", "2", check=0)[1].splitlines()
        self.assertEqual(len(table), 3)
        self.assertEqual(table[1].split()[0], "NAME")

    def test_series_names_match_in_any_case(self):
        with tempfile.TemporaryDirectory() as tmp:
            lib = build_database(tmp, "MIXED", "date,gdp_r,Mixed_A,UPPER\n2001-01-01,1,2,3\n2002-01-01,4,5,6\n",
                                 "series,description\ngdp_r,lower\nMixed_A,mixed\nUPPER,upper\n")
            cases = [("KEEP='gdp_r'", ["gdp_r"]), ("KEEP=GDP_R", ["gdp_r"]), ("KEEP=mixed*", ["Mixed_A"]),
                     ("KEEP=upper,Gdp?r", ["gdp_r", "UPPER"]), ("DROP=GDP*", ["Mixed_A", "UPPER"])]
            for option, kept in cases:
                with self.subTest(option=option):
                    out = run("print", lib, "MIXED", option, "-f", "csv", check=0)[1]
                    self.assertEqual(out.split("\r\n", 1)[0].split(",")[1:], kept)

    def test_obs_limits_and_all(self):
        _, out, _ = run("print", LIBRARY, "QUARTER", "--obs", "0", "-f", "csv", check=0)
        self.assertEqual(len(read_csv(out)), 0)
        self.assertTrue(out.startswith("DATE,"))
        _, out, _ = run("print", LIBRARY, "QUARTER", "--obs=all", "-f", "csv", check=0)
        self.assertEqual(len(read_csv(out)), 203)

    def test_option_names_in_any_case_and_aliases(self):
        wanted = run("print", LIBRARY, "MONTHLY", "FREQ=QTR", "FORCE=FREQ", "START=19590101",
                     "KEEP='AIRPASS,TCM*'", "-f", "csv", check=0)[1]
        self.assertTrue(wanted.startswith("DATE,AIRPASS,TCM1Y,"))
        spellings = [
            ["freq=qtr", "Force=freq", "start=19590101", "keep=AIRPASS,TCM*"],
            ["--freq", "QTR", "--force", "FREQ", "--start", "19590101", "--keep", "AIRPASS,TCM*"],
            ["--freq=qtr", "FORCE=FREQ", "--start=19590101", "--keep=airpass,tcm*"],
        ]
        for options in spellings:
            with self.subTest(options=options):
                self.assertEqual(run("print", LIBRARY, "MONTHLY", *options, "-f", "csv", check=0)[1], wanted)


class Contents(unittest.TestCase):
    def test_one_member_by_name(self):
        _, out, err = run("contents", LIBRARY, "QUARTER", check=0)
        self.assertIn("Frequency:     QUARTERLY", out)
        self.assertIn("First date:    1959Q1 (1959-01-01)", out)
        self.assertIn("Last date:     2009Q3 (2009-07-01)", out)
        self.assertIn("Observations:  203", out)
        self.assertRegex(out, r"\n 2  REALGDP +num +8  US real GDP")
        _, out, _ = run("contents", LIBRARY, "QUARTER", "-f", "csv", check=0)
        rows = read_csv(out)
        self.assertEqual(len(rows), 18)
        self.assertEqual(rows[0]["variable"], "DATE")
        self.assertEqual({r["observations"] for r in rows}, {"203"})
        self.assertEqual({r["first_date"] for r in rows}, {"1959-01-01"})

    def test_listing_reads_the_same_as_by_name(self):
        # A library of one member: read during the listing and by name.
        with tempfile.TemporaryDirectory() as tmp:
            lib = build_database(tmp, "SMALL", SMALL_DATA, SMALL_META)
            listed = run("contents", lib, "-f", "json", check=0)[1]
            named = run("contents", lib, "SMALL", "-f", "json", check=0)[1]
            self.assertEqual(listed, named)
            rows = [json.loads(l) for l in listed.splitlines()]
            self.assertEqual([r["variable"] for r in rows], ["DATE", "PI_ISH", "TENTH"])
            self.assertEqual(rows[0]["frequency"], "ANNUAL")
            self.assertEqual(rows[0]["last_date"], "2003-01-01")


class Listing(unittest.TestCase):
    """Every member reads the same during a listing as opened by name."""

    OPTION_SETS = [[], ["FREQ=QTR", "FORCE=FREQ", "START=19590101"], ["START=19900101", "END=19911231"],
                   ["KEEP=TCM*,REAL*,CO2*"]]

    def test_contents_and_export_of_the_whole_library(self):
        for options in self.OPTION_SETS:
            with self.subTest(options=options), tempfile.TemporaryDirectory() as tmp:
                _, listed, _ = run("contents", LIBRARY, *options, "-f", "csv", check=0)
                members = run("members", LIBRARY, *options, check=0)[1].split()
                self.assertTrue(members)
                named = "".join(run("contents", LIBRARY, m, *options, "-f", "csv", check=0)[1].split("\r\n", 1)[1]
                                for m in members)
                self.assertEqual(listed.split("\r\n", 1)[1], named)
                run("export", LIBRARY, *options, "-o", tmp, check=0)
                self.assertEqual(sorted(os.listdir(tmp)), sorted(m + ".csv" for m in members))
                for m in members:
                    with open(os.path.join(tmp, m + ".csv"), newline="") as f:
                        self.assertEqual(f.read(), run("print", LIBRARY, m, *options, "-f", "csv", check=0)[1], m)

    def test_series_of_the_whole_library(self):
        _, out, _ = run("series", LIBRARY, "-f", "csv", check=0)
        rows = read_csv(out)
        by_member = {}
        for r in rows:
            by_member.setdefault(r["MEMBER"], []).append(r["NAME"])
        for member in ("QUARTER", "MONTHLY", "ANNUAL"):
            with open(os.path.join(DATA, SAMPLE_FILES[member][0]), newline="") as f:
                self.assertEqual(by_member[member], next(csv.reader(f))[1:], member)


class Series(unittest.TestCase):
    def test_descriptions_read_back_through_csv(self):
        with tempfile.TemporaryDirectory() as tmp:
            lib = build_database(tmp, "SMALL", SMALL_DATA, SMALL_META)
            _, out, _ = run("series", lib, "-f", "csv", check=0)
            rows = read_csv(out)
            self.assertEqual([r["NAME"] for r in rows], ["PI_ISH", "TENTH"])
            self.assertEqual(rows[0]["DESCRIPTION"], 'Pi, nearly; with a "quote"')
            self.assertEqual(rows[0]["LONGSRC"], "LONG, WITH COMMA")
            self.assertEqual(rows[0]["MEMBER"], "SMALL")
            _, out, _ = run("series", lib, "-f", "json", check=0)
            self.assertEqual([json.loads(l)["DESCRIPTION"] for l in out.splitlines()],
                             ['Pi, nearly; with a "quote"', "One tenth"])


class Export(unittest.TestCase):
    def test_files_equal_print_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            out_dir = os.path.join(tmp, "out")
            status, _, err = run("export", LIBRARY, "QUARTER", "ANNUAL", "-o", out_dir)
            self.assertEqual(status, 0, err)
            self.assertEqual(sorted(os.listdir(out_dir)), ["ANNUAL.csv", "QUARTER.csv"])
            for member in ("QUARTER", "ANNUAL"):
                with open(os.path.join(out_dir, member + ".csv"), newline="") as f:
                    self.assertEqual(f.read(), run("print", LIBRARY, member, "-f", "csv", check=0)[1])
            single = os.path.join(tmp, "q.jsonl")
            run("export", LIBRARY, "QUARTER", "-o", single, "-f", "json", check=0)
            with open(single) as f:
                self.assertEqual(f.read(), run("print", LIBRARY, "QUARTER", "-f", "json", check=0)[1])

    @unittest.skipUnless(hasattr(signal, "SIGXFSZ"), "needs a file size limit")
    def test_a_write_failure_leaves_no_file(self):
        # A file size limit makes the json of MONTHLY (over 300 KB) fail part way, while the
        # engine's scratch files and QUARTER fit.
        import resource

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (250 * 1024, 250 * 1024))

        with tempfile.TemporaryDirectory() as tmp:
            old = os.path.join(tmp, "MONTHLY.jsonl")
            with open(old, "w") as f:
                f.write("the previous export\n")
            p = subprocess.run([TOOL, "export", LIBRARY, "MONTHLY", "QUARTER", "-o", tmp, "-f", "json"],
                               capture_output=True, text=True, preexec_fn=limit)
            self.assertEqual(p.returncode, 1, p.stderr)
            self.assertRegex(p.stderr, r"member MONTHLY: cannot write .*MONTHLY\.jsonl")
            self.assertEqual(sorted(os.listdir(tmp)), ["MONTHLY.jsonl", "QUARTER.jsonl"])  # no temporary file
            with open(old) as f:
                self.assertEqual(f.read(), "the previous export\n")
            with open(os.path.join(tmp, "QUARTER.jsonl")) as f:
                self.assertEqual(len(f.read().splitlines()), 203)

    def test_a_whole_library_export_fails_for_each_database_it_left_out(self):
        with tempfile.TemporaryDirectory() as tmp:
            lib = damaged_library(tmp)
            out = os.path.join(tmp, "out")
            status, _, err = run("export", lib, "-o", out)
            self.assertEqual(status, 1, err)
            self.assertEqual(sorted(os.listdir(out)), ["AAA.csv", "DDD.csv"])  # the rest is exported
            self.assertIn("tsdlx: the database CCC.DAT was not exported: it could not be opened", err)
            self.assertNotIn("BBB.DAT was not exported", err)  # no index file: not a database
            # A database the options leave out (no series selected, no data in the range) is no
            # failure.
            for options, kept in ((["KEEP=REALGDP"], ["QUARTER.csv"]), (["START=20150101"], ["ANNUAL.csv", "CO2.csv", "MONTHLY.csv"])):
                with self.subTest(options=options):
                    into = os.path.join(tmp, "kept" + str(len(kept)))
                    status, _, err = run("export", LIBRARY, *options, "-o", into)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(sorted(os.listdir(into)), kept)

    @unittest.skipUnless(hasattr(signal, "SIGKILL"), "needs POSIX signals")
    def test_a_signal_during_an_export_leaves_no_scratch_directory_and_no_partial_file(self):
        # A large daily database, twice: the signal comes while the first member's file is
        # being written (the scratch directory made before the output began), and while the
        # second one's is (the directory made again after the first member closed).
        with tempfile.TemporaryDirectory() as tmp:
            days, day = [], datetime.date(1950, 1, 2)
            while len(days) < 20000:
                if day.weekday() < 5:
                    days.append(day)
                day += datetime.timedelta(days=1)
            data = "date," + ",".join(f"S{i}" for i in range(20)) + "\n" + "".join(
                d.isoformat() + "," + ",".join(f"{(k * 7 + i) % 1000 / 7:.6f}" for i in range(20)) + "\n"
                for k, d in enumerate(days))
            meta = "series,description\n" + "".join(f"S{i},Series {i}\n" for i in range(20))
            lib = build_database(tmp, "BIG1", data, meta)
            for extension in (".DAT", ".idx"):
                shutil.copy(os.path.join(lib, "BIG1" + extension), os.path.join(lib, "BIG2" + extension))
            for number in (signal.SIGINT, signal.SIGTERM):
                for member in ("BIG1", "BIG2"):
                    with self.subTest(signal=number, member=member):
                        scratch = os.path.join(tmp, f"scratch-{number}-{member}")
                        out = os.path.join(tmp, f"out-{number}-{member}")
                        os.mkdir(scratch)
                        env = dict(os.environ, TSDLX_SCRATCH_MEMORY="0", TMPDIR=scratch)
                        p = subprocess.Popen([TOOL, "export", lib, "-o", out, "-q"], env=env,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                        # Wait for the member's temporary file, then signal.
                        partial = "." + member + ".csv.tmp-"
                        while p.poll() is None:
                            if os.path.isdir(out) and any(f.startswith(partial) for f in os.listdir(out)):
                                p.send_signal(number)
                                break
                        err = p.stderr.read().decode()
                        self.assertEqual(p.wait(), -number, err)
                        self.assertEqual([f for f in os.listdir(scratch) if f.startswith("tsdlx-scratch-")], [])
                        left = sorted(os.listdir(out))
                        self.assertEqual(left, [] if member == "BIG1" else ["BIG1.csv"])

    def test_a_member_that_cannot_be_read_leaves_no_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            status, _, err = run("export", LIBRARY, "NOSUCH", "QUARTER", "-o", tmp)
            self.assertEqual(status, 1)
            self.assertIn("member NOSUCH", err)
            self.assertEqual(os.listdir(tmp), ["QUARTER.csv"])


class Log(unittest.TestCase):
    def test_readme_main_job_prints_no_error(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            readme = f.read()
        m = re.search(r"\n    (build/release/tools/tsdlx/tsdlx print .*?\\\n.*?)\n", readme)
        self.assertIsNotNone(m)
        words = shlex.split(m.group(1).replace("\\\n", " "))
        status, out, err = from_repository_root(words)
        self.assertEqual(status, 0, err)
        self.assertNotIn("ERROR", err)
        # Nothing about members nobody asked for.
        for other in ("ANNUAL", "BUSINESS", "QUARTER", "WEEKLY"):
            self.assertNotIn(other, err)

    def test_messages_name_their_member_and_library_notes_come_once(self):
        _, _, err = run("print", LIBRARY, "MONTHLY", "--obs", "1", "FORCE=FREQ", "FREQ=QTR", check=0)
        lines = err.splitlines()
        self.assertEqual(sum("AGGMODE= was not given" in l for l in lines), 1)
        member_lines = [l for l in lines if "frequency" in l and "Series of" in l]
        self.assertTrue(member_lines)
        for line in member_lines:
            self.assertIn("Member MONTHLY:", line)

    def test_fixed_message_texts(self):
        cases = [
            # OUTSELECT=OFF is noted as any OUTSELECT option is; the note says what ON would do.
            (["QUARTER", "OUTSELECT=OFF"], "The OUTSELECT option was given: with the value ON", "OUTSELECT= was not given"),
            # A frequency raised by FORCE=FREQ is not called lowered.
            (["MONTHLY", "FREQ=QTR", "FORCE=FREQ"], "is changed to MONTHLY", "lowered"),
            # An END= before the data does not lie after it.
            (["QUARTER", "END=19000101"], "lies outside the data", "lies after the data"),
        ]
        for args, present, absent in cases:
            with self.subTest(args=args):
                _, _, err = run("print", LIBRARY, *args, "--obs", "1")
                self.assertIn(present, err)
                self.assertNotIn(absent, err)

    @unittest.skipUnless(hasattr(os, "geteuid"), "needs POSIX permissions")
    def test_an_unreadable_library_directory_is_named_as_such(self):
        # A directory that can be entered but not listed. Root reads every directory, so the
        # tool runs as nobody there.
        prefix = []
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("no setpriv to run as another user")
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        with tempfile.TemporaryDirectory() as tmp:
            directory = os.path.join(tmp, "lib")
            os.mkdir(directory)
            for extension in (".DAT", ".idx"):
                shutil.copy(os.path.join(LIBRARY, "QUARTER" + extension), directory)
            os.chmod(tmp, 0o755)
            os.chmod(directory, 0o311)
            try:
                for args in (["members", directory], ["contents", directory]):
                    with self.subTest(args=args):
                        p = subprocess.run(prefix + [TOOL, *args], capture_output=True, text=True)
                        self.assertEqual(p.returncode, 1, p.stderr)
                        self.assertIn("ERROR: The library directory cannot be read", p.stderr)
                        self.assertNotIn("No physical path", p.stderr)
            finally:
                os.chmod(directory, 0o755)

    def test_lines_name_the_member_they_concern_or_none(self):
        # The listing passes BBB (no index file) and CCC (damaged) over on its way to AAA and
        # DDD: those lines name their own database and no listed member.
        with tempfile.TemporaryDirectory() as tmp:
            lib = damaged_library(tmp)
            for args in (["members", lib], ["contents", lib, "-f", "csv"], ["series", lib, "-f", "csv"]):
                with self.subTest(args=args):
                    _, _, err = run(*args)
                    lines = err.splitlines()
                    self.assertIn("NOTE: BBB.DAT in the library has no index file BBB.idx and is not a member.", lines)
                    self.assertIn("WARNING: The database CCC.DAT is not listed as member CCC: it could not be opened.",
                                  lines)
                    for line in lines:
                        if "Member " in line:
                            member = re.search(r"Member (\w+):", line).group(1)
                            self.assertIn(member, ("AAA", "DDD"), line)
                            self.assertNotIn("BBB", line)
                            self.assertNotIn("CCC", line)

    def test_unknown_damaged_and_checksum_failures_are_told_apart(self):
        with tempfile.TemporaryDirectory() as tmp:
            lib = damaged_library(tmp)
            shutil.copy(os.path.join(LIBRARY, "QUARTER.DAT"), os.path.join(lib, "EEE.DAT"))
            shutil.copy(os.path.join(LIBRARY, "QUARTER.idx"), os.path.join(lib, "EEE.idx"))
            with open(os.path.join(lib, "EEE.DAT"), "r+b") as f:
                f.seek(100)  # inside the values of the first series
                byte = f.read(1)
                f.seek(100)
                f.write(bytes([byte[0] ^ 0xFF]))
            # (member, a text that must be there, texts that must not)
            cases = [
                ("NOSUCH", "tsdlx: member NOSUCH: the library has no member of that name (tsdlx members DIR",
                 ["damaged", "did you mean"]),
                ("DDE", "tsdlx: member DDE: the library has no member of that name; did you mean DDD?", ["damaged"]),
                ("EEEE", "did you mean EEE?", ["damaged"]),
                ("BBB", "the library has no member of that name", ["damaged"]),  # a DAT file alone is none
                ("CCC", "ERROR: The DLX database " + os.path.join(lib, "CCC") + " is damaged.",
                 ["no member", "could not be opened or read"]),
                ("EEE", "Member EEE: The stored values of the series REALGDP fail their checksum: the DLX database "
                 "is damaged", ["Error in DLXGetData routine", "no member"]),
            ]
            for member, present, absent in cases:
                with self.subTest(member=member):
                    status, out, err = run("print", lib, member)
                    self.assertEqual(status, 1)
                    self.assertEqual(out, "")
                    self.assertIn(present, err)
                    for text in absent:
                        self.assertNotIn(text, err)

    def test_force_freq_without_start_says_how_to_get_the_frequency_asked_for(self):
        _, _, err = run("print", LIBRARY, "MONTHLY", "FREQ=QTR", "FORCE=FREQ", "--obs", "1", check=0)
        self.assertIn("WARNING: Member MONTHLY: Series of frequency MONTHLY start earliest: the frequency QUARTERLY "
                      "is changed to MONTHLY. To convert to QUARTERLY, give START= as well", err)
        # START= would not help where the data's frequency is the lower one: no advice then.
        _, _, err = run("print", LIBRARY, "QUARTER", "FREQ=MONTH", "FORCE=FREQ", "--obs", "1", check=0)
        self.assertIn("is changed to QUARTERLY", err)
        self.assertNotIn("give START=", err)
        # With START= the asked frequency is lowered only by a lower one: no such advice then.
        _, _, err = run("print", LIBRARY, "QUARTER", "FREQ=MONTH", "FORCE=FREQ", "START=19590101", "--obs", "1",
                        check=0)
        self.assertIn("is changed to QUARTERLY", err)
        self.assertNotIn("give START=", err)

    def test_failures_name_the_member_and_exit_1(self):
        for member in ("NOSUCH", "../QUARTER", "A\\B"):
            with self.subTest(member=member):
                status, out, err = run("print", LIBRARY, member)
                self.assertEqual(status, 1)
                self.assertEqual(out, "")
                self.assertIn("member " + member, err)


class Output(unittest.TestCase):
    COMMANDS = [
        ["members", LIBRARY],
        ["contents", LIBRARY, "QUARTER"],
        ["contents", LIBRARY, "-f", "csv"],
        ["info"],
        ["--help"],
        ["--version"],
        ["print", LIBRARY, "QUARTER"],
        ["print", LIBRARY, "MONTHLY", "--obs", "all", "-f", "csv"],
        ["print", LIBRARY, "QUARTER", "-f", "json"],
        ["series", LIBRARY, "-f", "csv"],
    ]

    def test_output_that_cannot_be_written_is_a_failure(self):
        for args in self.COMMANDS:
            with self.subTest(args=args):
                with open("/dev/full", "w") as full:
                    p = subprocess.run([TOOL, *args], stdout=full, stderr=subprocess.PIPE, text=True)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stderr.count("standard output cannot be written"), 1, p.stderr)
                self.assertIn("No space left on device", p.stderr)

    def test_a_closed_standard_output_is_not_reused(self):
        # Descriptor 1 closed: the engine's scratch files must not take it, and the writes fail.
        for args in self.COMMANDS:
            with self.subTest(args=args):
                p = subprocess.run([TOOL, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                   preexec_fn=lambda: os.close(1))
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn("standard output cannot be written: Bad file descriptor", p.stderr)
        # Closed standard input and error leave the output alone.
        p = subprocess.run([TOOL, "print", LIBRARY, "QUARTER", "-f", "csv"], capture_output=True,
                           preexec_fn=lambda: (os.close(0), os.close(2)))
        self.assertEqual(p.returncode, 0)
        self.assertEqual(p.stdout.decode(), run("print", LIBRARY, "QUARTER", "-f", "csv", check=0)[1])

    def test_a_closed_pipe_ends_quietly_with_failure(self):
        for disposition, status in ((signal.SIG_DFL, -signal.SIGPIPE), (signal.SIG_IGN, 1)):
            # Outputs far larger than a pipe holds, so that the tool is still writing when the
            # reader leaves.
            for args in (["print", LIBRARY, "BUSINESS", "--obs", "all", "-f", "csv"],
                         ["print", LIBRARY, "MONTHLY", "--obs", "all", "-f", "json"]):
                with self.subTest(disposition=disposition, args=args):
                    p = subprocess.Popen([TOOL, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         preexec_fn=lambda: signal.signal(signal.SIGPIPE, disposition))
                    p.stdout.readline()
                    p.stdout.close()
                    err = p.stderr.read().decode()
                    self.assertEqual(p.wait(), status, err)
                    self.assertNotIn("tsdlx:", err)

    def test_json_lines_parse_whatever_the_member_names(self):
        # A Latin-1 file name, a UTF-8 one and a plain one: every json line is UTF-8 and parses;
        # a byte that is not UTF-8 comes back as the file system's own decoding has it.
        names = {b"caf\xe9": "ANNUAL", "naïve".encode(): "QUARTER", b"GOOD": "WEEKLY"}
        with tempfile.TemporaryDirectory() as tmp:
            for file, member in names.items():
                for extension in (b".DAT", b".idx"):
                    with open(os.path.join(os.fsencode(LIBRARY), member.encode() + extension), "rb") as f:
                        data = f.read()
                    with open(os.path.join(os.fsencode(tmp), file + extension), "wb") as f:
                        f.write(data)
            expected = {os.fsdecode(b"CAF\xe9"), "NAïVE", "GOOD"}
            for args in (["series", tmp, "-f", "json"], ["contents", tmp, "-f", "json"]):
                with self.subTest(args=args):
                    p = subprocess.run([TOOL, *args], capture_output=True)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    rows = [json.loads(line.decode("utf-8")) for line in p.stdout.splitlines()]
                    self.assertEqual({r["member"] if "member" in r else r["MEMBER"] for r in rows}, expected)
                    self.assertIn("NAïVE".encode(), p.stdout)  # UTF-8 kept as it is
            with tempfile.TemporaryDirectory() as out:
                p = subprocess.run([TOOL, "export", tmp, "-o", out, "-f", "json"], capture_output=True)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(set(os.listdir(out)), {name + ".jsonl" for name in expected})


if __name__ == "__main__":
    unittest.main(verbosity=1)
