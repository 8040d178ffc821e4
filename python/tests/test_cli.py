"""python3 -m tsdlx: members, contents, print, series and plot, as a user runs them."""

import io
import re

import numpy as np
import pandas as pd
import pytest

import tsdlx
from conftest import run_cli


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
