"""python3 -m tsdlx: members, contents, print, series and plot, as a user runs them."""

import io
import json
import pathlib
import os
import re
import signal
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import tsdlx
from conftest import run_cli
from tsdlx.__main__ import tool_path


def test_members_and_contents(library):
    listed = run_cli("members", library)
    assert listed.returncode == 0, listed.stderr
    with tsdlx.Library(library) as lib:
        assert listed.stdout.splitlines() == lib.members()
    contents = run_cli("contents", library, "WEEKLY")
    assert contents.returncode == 0, contents.stderr
    lines = contents.stdout.splitlines()
    assert lines[0] == "Member WEEKLY: frequency W-FRI, 2284 observations, DATE from 1958-03-29 to 2001-12-29"
    assert lines[3].split(None, 4) == ["2", "CO2_W", "num", "8",
                                       "Atmospheric CO2 weekly average at Mauna Loa (ppmv; dated Saturdays)"]


@pytest.mark.parametrize("member, options", [
    ("MONTHLY", []),
    ("WEEKLY", []),
    ("MONTHLY", ["FREQ=QTR", "FORCE=FREQ", "START=19590101", "KEEP='AIRPASS,TCM*'"]),
])
def test_print_csv_reads_back_to_the_same_values(library, member, options):
    printed = run_cli("print", library, member, *options, "--obs", "all", "--format", "csv")
    assert printed.returncode == 0, printed.stderr
    back = pd.read_csv(io.StringIO(printed.stdout), float_precision="round_trip")
    keywords = {o.split("=")[0]: o.split("=", 1)[1].strip("'") for o in options}
    frame = tsdlx.read_dlx(library, member, **keywords)
    assert list(back.columns) == ["DATE"] + list(frame.columns)
    assert list(back["DATE"]) == [str(d) for d in frame.index.start_time.date]
    np.testing.assert_array_equal(back.iloc[:, 1:].to_numpy(), frame.to_numpy())  # NaN where empty


def test_print_table_and_series(library, data):
    table = run_cli("print", library, "QUARTER", "KEEP=REALGDP", "--obs", "2")
    assert table.returncode == 0, table.stderr
    assert table.stdout.split() == ["REALGDP", "DATE", "1959Q1", "2710.349", "1959Q2", "2778.801"]
    series = run_cli("series", library, "--format", "csv")
    assert series.returncode == 0, series.stderr
    catalogue = pd.read_csv(io.StringIO(series.stdout), keep_default_na=False)
    assert list(catalogue.columns) == ["MEMBER", "NAME", "SOURCE", "GEOG1", "GEOG2", "SHORTSRC", "LONGSRC",
                                       "DESCRIPTION"]
    meta = pd.read_csv(data / "monthly.meta.csv", keep_default_na=False)
    monthly = catalogue[catalogue["MEMBER"] == "MONTHLY"]
    assert list(monthly["NAME"]) == list(meta["series"])
    assert list(monthly["DESCRIPTION"]) == list(meta["description"])


@pytest.mark.parametrize("arguments, status, stderr", [
    ([], 2, "required"),
    (["print", "{library}", "MONTHLY", "FREQ=FOO"], 1, "ERROR: the library {library} could not be assigned"),
    (["print", "{library}", "MONTHLY", "--obs", "-1"], 2, "not negative"),
    (["print", "{library}", "MONTHLY", "KEEP"], 2, "print takes one member"),
    (["print", "{library}", "MONTHLY", "=X"], 2, "NAME=VALUE"),
    (["print", "{library}", "../MONTHLY"], 2, "not a plain member name"),
    (["plot", "{library}", "MONTHLY", "TCM1Y", "-o", "chart.pdf"], 2, "must end in .png or .svg"),
    (["plot", "{library}", "MONTHLY", "NOSUCH", "-o", "{tmp}/chart.png"], 1, "no series that pass the selection"),
    (["plot", "{library}", "MONTHLY", "AIRPASS", "DROP=TCM1Y", "-o", "{tmp}/chart.png", "TCM1Y"], 1,
     "has no series TCM1Y"),
])
def test_exit_status_and_messages(library, tmp_path, arguments, status, stderr):
    done = run_cli(*[a.format(library=library, tmp=tmp_path) for a in arguments])
    assert done.returncode == status, (done.stdout, done.stderr)
    assert stderr.format(library=library) in done.stderr


def _png_pixels(path):
    import matplotlib.image

    return (matplotlib.image.imread(str(path))[..., :3] * 255).round().astype(np.uint8)


def test_plot_writes_a_chart_with_its_lines_and_legend(library, tmp_path):
    png = tmp_path / "rates.png"
    svg = tmp_path / "rates.svg"
    for output in (png, svg):
        done = run_cli("plot", library, "MONTHLY", "TCM1Y", "TCM10Y", "START=19700101", "-o", output)
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == str(output)

    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert png.stat().st_size > 20_000
    pixels = _png_pixels(png)
    assert pixels.shape == (500, 1000, 3)  # 10 x 5 inches at 100 dpi
    colours = {tuple(p) for p in pixels.reshape(-1, 3)}
    assert len(colours) > 50  # lines, text and antialiasing: not a blank image
    # The two lines in matplotlib's first two colours, each over many pixels.
    for colour in [(31, 119, 180), (255, 127, 14)]:
        assert (np.abs(pixels.astype(int) - colour).sum(axis=2) < 30).sum() > 500

    text = svg.read_text()
    assert text.startswith("<?xml") and "<svg" in text
    assert svg.stat().st_size > 20_000
    assert "TCM1Y: US Treasury 1-year constant maturity yield" in text  # the legend
    assert "TCM10Y: US Treasury 10-year constant maturity yield" in text
    # Each line is one path through the months from 1970 to the end of the series (matplotlib
    # leaves out points that lie on a straight line).
    months = len(tsdlx.read_dlx(library, "MONTHLY", keep="TCM1Y", start=19700101))
    longest = max(path.count("L") for path in re.findall(r'd="(M[^"]*)"', text))
    assert months // 2 < longest < months


def _cli_command(*args):
    return [sys.executable, "-m", "tsdlx", *map(str, args)]


@pytest.mark.parametrize("arguments", [
    ["members", "{library}"],
    ["contents", "{library}", "QUARTER"],
    ["print", "{library}", "MONTHLY", "--obs", "all", "--format", "csv"],
    ["print", "{library}", "QUARTER"],
    ["series", "{library}"],
    ["--help"],
])
def test_output_that_cannot_be_written_is_a_failure(library, arguments):
    arguments = [a.format(library=library) for a in arguments]
    with open("/dev/full", "w") as full:
        done = subprocess.run(_cli_command(*arguments), stdout=full, stderr=subprocess.PIPE, text=True, timeout=120)
    assert done.returncode == 1, done.stderr
    assert done.stderr.count("standard output cannot be written") == 1, done.stderr
    assert "Traceback" not in done.stderr and "Exception ignored" not in done.stderr
    # A closed standard output: nothing else (the engine's scratch files) takes descriptor 1.
    done = subprocess.run(_cli_command(*arguments), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          timeout=120, preexec_fn=lambda: os.close(1))
    assert done.returncode == 1, done.stderr
    assert "standard output cannot be written: Bad file descriptor" in done.stderr


def test_closed_standard_error_leaves_the_data_alone(library):
    # With no standard error, the engine's notes and warnings must not end up in the data.
    arguments = ["print", library, "MONTHLY", "FREQ=QTR", "FORCE=FREQ", "--obs", "all", "--format", "csv"]
    expected = run_cli(*arguments)
    assert expected.returncode == 0 and "WARNING" in expected.stderr
    done = subprocess.run(_cli_command(*arguments), capture_output=True, text=True, timeout=120,
                          preexec_fn=lambda: os.close(2))
    assert (done.returncode, done.stdout) == (0, expected.stdout)


@pytest.mark.parametrize("sigpipe", [signal.SIG_DFL, signal.SIG_IGN])
def test_a_closed_pipe_ends_quietly_with_failure(library, sigpipe):
    def reader_leaves():
        signal.signal(signal.SIGPIPE, sigpipe)

    # Far more than a pipe holds (about 380 KB), so that the CLI is still writing when the reader leaves.
    process = subprocess.Popen(_cli_command("print", library, "BUSINESS", "--obs", "all", "--format", "csv"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=reader_leaves)
    process.stdout.readline()
    process.stdout.close()
    err = process.stderr.read().decode()
    assert process.wait(timeout=120) != 0
    assert "Traceback" not in err and "standard output" not in err and "Exception ignored" not in err, err


def test_member_names_that_are_not_utf8_are_printed_as_their_bytes(library, tmp_path):
    for extension in (".DAT", ".idx"):
        with open(os.path.join(library, "QUARTER" + extension), "rb") as f:
            data = f.read()
        with open(os.fsencode(str(tmp_path)) + b"/caf\xe9" + extension.encode(), "wb") as f:
            f.write(data)
    done = subprocess.run(_cli_command("members", tmp_path), capture_output=True, timeout=120)
    assert (done.returncode, done.stdout) == (0, b"CAF\xe9\n"), done.stderr
    done = subprocess.run(_cli_command("print", tmp_path, "caf\udce9", "--obs", "1", "--format", "csv"),
                          capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(b"DATE,REALGDP,")


def test_version():
    done = run_cli("--version")
    assert done.returncode == 0 and done.stdout.strip() == f"tsdlx {tsdlx.__version__}"
    cmake = (pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    assert f"VERSION {tsdlx.__version__} " in cmake  # the project's version


@pytest.mark.parametrize("member, options", [("QUARTER", []), ("MONTHLY", ["FREQ=QTR", "FORCE=FREQ"]), ("NYSE", [])])
def test_print_json_is_what_the_tool_writes_and_reads_back(library, data, member, options):
    done = run_cli("print", library, member, *options, "--obs", "all", "--format", "json")
    assert done.returncode == 0, done.stderr
    rows = [json.loads(line) for line in done.stdout.splitlines()]
    frame = tsdlx.read_dlx(library, member, **dict(o.split("=") for o in options))
    assert len(rows) == len(frame) and list(rows[0]) == ["DATE"] + list(frame.columns)
    for row, (period, values) in zip(rows, frame.iterrows()):
        assert row["DATE"] == str(period.start_time.date())
        assert [row[name] for name in frame.columns] == [None if np.isnan(v) else v for v in values]
    tool = tool_path()
    if tool:
        same = subprocess.run([tool, "print", library, member, *options, "--obs", "all", "--format", "json"],
                              capture_output=True, text=True, env=dict(os.environ, TSDLX_MODULE=""))
        assert same.returncode == 0 and same.stdout == done.stdout


def test_export_is_the_tools_export(library, tmp_path):
    tool = tool_path()
    assert tool, "the build makes the tsdlx tool"
    for fmt, suffix in (("csv", ".csv"), ("json", ".jsonl")):
        ours, theirs = tmp_path / f"ours-{fmt}", tmp_path / f"theirs-{fmt}"
        done = run_cli("export", library, "ANNUAL", "QUARTER", "FREQ=ANNUAL", "FORCE=FREQ", "-o", ours, "--format", fmt)
        assert done.returncode == 0, done.stderr
        subprocess.run([tool, "export", library, "ANNUAL", "QUARTER", "FREQ=ANNUAL", "FORCE=FREQ", "-o", theirs,
                        "--format", fmt], check=True, capture_output=True)
        assert sorted(p.name for p in ours.iterdir()) == ["ANNUAL" + suffix, "QUARTER" + suffix]
        for name in ("ANNUAL", "QUARTER"):
            assert (ours / (name + suffix)).read_bytes() == (theirs / (name + suffix)).read_bytes()
    exported = pd.read_csv(tmp_path / "ours-csv" / "QUARTER.csv", index_col="DATE", float_precision="round_trip")
    frame = tsdlx.read_dlx(library, "QUARTER", freq="ANNUAL", force="FREQ")
    np.testing.assert_array_equal(exported.to_numpy(), frame.to_numpy())
    failed = run_cli("export", library, "NOSUCH", "-o", tmp_path / "none.csv")
    assert failed.returncode == 1 and not (tmp_path / "none.csv").exists()


def test_plot_marks_single_values_between_gaps_and_draws_a_secondary_axis(build_database, tmp_path):
    # OZ has values with a gap on both sides (and at the ends): a line alone cannot show them.
    values = ["1", "", "3", "", "", "6", "7", "", "9", "", "11", "", "", "14"]
    months = pd.period_range("2000-01", periods=len(values), freq="M")
    text = "date,OZ,B\n" + "".join(f"{m.start_time:%Y-%m-%d},{v},{i * 100}\n" for i, (m, v) in enumerate(zip(months, values)))
    path = build_database("GAPS", text)
    single = [i for i, v in enumerate(values) if v and (i == 0 or not values[i - 1]) and
              (i == len(values) - 1 or not values[i + 1])]
    assert single == [0, 2, 8, 10, 13]
    output = tmp_path / "gaps.svg"
    done = run_cli("plot", path, "GAPS", "OZ", "--secondary", "B", "-o", output)
    assert done.returncode == 0, done.stderr
    svg = output.read_text()
    group = svg[svg.index('id="isolated-OZ"'):]
    group = group[:group.index("</g>\n   </g>")]
    assert group.count("<use ") == len(single)
    assert 'id="isolated-B"' not in svg  # B has no gaps
    assert "B: Series B (right)" in svg and "OZ: Series OZ" in svg
    # The secondary axis has ticks of its own, in B's range (0 to 1300).
    assert svg.count('id="ytick_') > svg.count('id="xtick_') / 2
    missing = run_cli("plot", path, "GAPS", "OZ", "--secondary", "NOSUCH", "-o", output)
    assert missing.returncode == 1 and "NOSUCH" in missing.stderr
