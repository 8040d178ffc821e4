"""Members read through the engine into pandas, against the CSVs the sample library was built
from."""

import os

import numpy as np
import pandas as pd
import pytest

import tsdlx
from tsdlx import _frames

# member: (data file, series of it the member holds or None for all, first year kept, freq).
# A DLX week begins on the weekday of its dates; pandas names a week by its last day.
SAMPLE_MEMBERS = {
    "ANNUAL": ("annual", None, 1900, "A-DEC"),
    "QUARTER": ("quarterly", None, None, "Q-DEC"),
    "MONTHLY": ("monthly", None, None, "M"),
    "WEEKLY": ("weekly", None, None, "W-FRI"),          # Saturday to Friday
    "WEEKWED": ("weekly_wed", None, None, "W-TUE"),     # Wednesday to Tuesday
    "WEEKFRI": ("weekly_fri", None, None, "W-THU"),     # Friday to Thursday
    "BUSINESS": ("business", None, None, "B"),
    "CO2": ("annual", ["CO2_A"], 1900, "A-DEC"),        # its first series fixes the frequency
    "NYSE": ("weekly_wed", ["NYSE_W"], None, "W-TUE"),
}


def expected_frame(data, file, series, first_year, freq):
    frame = pd.read_csv(data / f"{file}.csv", parse_dates=["date"], float_precision="round_trip")
    if first_year:
        frame = frame[frame["date"].dt.year >= first_year]
    frame = frame.set_index("date")
    if series:
        frame = frame[series]
    present = frame.notna().any(axis=1)
    frame = frame.loc[present.idxmax():present[::-1].idxmax()]  # from the first value to the last
    frame.index = frame.index.to_period(freq)
    return frame.astype("float64")


@pytest.mark.parametrize("member", sorted(SAMPLE_MEMBERS))
def test_every_sample_member_equals_its_csv(library, data, member):
    file, series, first_year, freq = SAMPLE_MEMBERS[member]
    expected = expected_frame(data, file, series, first_year, freq)
    frame = tsdlx.read_dlx(library, member)

    assert frame.attrs["freq"] == freq
    assert isinstance(frame.index, pd.PeriodIndex) and frame.index.freqstr == freq and frame.index.name == "DATE"
    # One observation per period, without gaps, from the first value of any series to the last.
    assert frame.index.equals(pd.period_range(expected.index[0], expected.index[-1], freq=freq, name="DATE"))
    assert list(frame.columns) == list(expected.columns)
    assert set(frame.dtypes) == {np.dtype("float64")}
    # Every value exactly as written in the CSV; NaN where the CSV has none (or no row).
    pd.testing.assert_frame_equal(frame, expected.reindex(frame.index), check_names=False, check_exact=True)
    # The first day of each period is the date the CSV gives it.
    assert set(expected.index.start_time) <= set(frame.index.start_time)
    meta = pd.read_csv(data / f"{file}.meta.csv", index_col="series")
    assert frame.attrs["labels"] == {name: meta.loc[name, "description"] for name in frame.columns}
    assert frame.attrs["member"] == member


def test_the_done_example_monthly(library):
    frame = tsdlx.read_dlx(library, "MONTHLY")
    assert frame.shape == (809, 26)
    assert frame.index[0] == pd.Period("1949-01", "M") and frame.index[-1] == pd.Period("2016-05", "M")
    assert frame.loc[pd.Period("1949-03", "M"), "AIRPASS"] == 132.0
    assert np.isnan(frame.loc[pd.Period("1949-03", "M"), "CO2_M"])


def test_reading_twice_gives_equal_frames_and_leaves_no_pool_block(library):
    tsdlx.read_dlx(library, "QUARTER")  # the engine is started and has settled
    before = tsdlx.live_blocks()
    first = tsdlx.read_dlx(library, "MONTHLY", freq="QTR", force=True, start=19590101)
    second = tsdlx.read_dlx(library, "MONTHLY", freq="QTR", force=True, start=19590101)
    pd.testing.assert_frame_equal(first, second, check_exact=True)
    assert first.attrs == second.attrs
    assert tsdlx.live_blocks() == before == {"task": 0, "engine": 0, "work": 0}


@pytest.mark.filterwarnings("ignore::tsdlx.EngineWarning")  # the lowered frequencies
def test_whole_library_reads_every_member_as_it_reads_alone(library):
    # FORCE=FREQ without START= lowers the frequency for the member that needs it; the other
    # members must not inherit that, whatever order they are read in.
    everything = tsdlx.read_dlx(library, freq="QTR", force=True)
    with tsdlx.Library(library) as lib:
        assert list(everything) == lib.members()
    for member in reversed(list(everything)):
        alone = tsdlx.read_dlx(library, member, freq="QTR", force=True)
        pd.testing.assert_frame_equal(everything[member], alone, check_exact=True)


def test_library_members_read_series_and_close(library, data):
    with tsdlx.Library(library, keepsource=["BEA"]) as lib:
        assert lib.members() == ["MONTHLY", "QUARTER"]  # the members with series from BEA
        frame = lib.read("quarter")  # names are upper-cased as the host does
        assert list(frame.columns) == ["REALGDP", "REALCONS", "REALINV", "REALGOVT", "REALDPI"]
        described = lib.series("QUARTER")
    assert lib.closed
    with pytest.raises(ValueError, match="closed"):
        lib.read("QUARTER")
    meta = pd.read_csv(data / "quarterly.meta.csv", keep_default_na=False).set_index("series")
    assert list(described.columns) == ["MEMBER", "NAME", "SOURCE", "GEOG1", "GEOG2", "SHORTSRC", "LONGSRC",
                                       "DESCRIPTION"]
    assert list(described["NAME"]) == list(frame.columns)  # the heading row is not a series
    for row in described.itertuples():
        assert row.SOURCE == meta.loc[row.NAME, "source"] == "BEA"
        assert row.DESCRIPTION == meta.loc[row.NAME, "description"]
        assert row.LONGSRC == meta.loc[row.NAME, "longsrc"].upper()


def test_member_names_that_are_not_utf8_reach_python_whole(library, tmp_path):
    # caf\xe9.DAT (Latin-1) beside GOOD.DAT and a UTF-8 name: every member is read, and each
    # name is the file system's (undecodable bytes as surrogate escapes), good to read it by.
    directory = tmp_path / "names"
    directory.mkdir()
    sources = {b"GOOD": "QUARTER", b"caf\xe9": "ANNUAL", "naïve".encode(): "MONTHLY"}
    for file, member in sources.items():
        for extension in (b".DAT", b".idx"):
            with open(os.path.join(os.fsencode(library), member.encode() + extension), "rb") as f:
                data = f.read()
            with open(os.path.join(os.fsencode(str(directory)), file + extension), "wb") as f:
                f.write(data)
    expected = {os.fsdecode(b"CAF\xe9"): "ANNUAL", "GOOD": "QUARTER", "NAïVE": "MONTHLY"}
    frames = tsdlx.read_dlx(directory)
    assert sorted(frames) == sorted(expected)
    with tsdlx.Library(directory) as lib:
        assert sorted(lib.members()) == sorted(expected)
        catalogue = lib.series()
    for name, member in expected.items():
        assert frames[name].attrs["member"] == name
        np.testing.assert_array_equal(frames[name].to_numpy(), tsdlx.read_dlx(library, member).to_numpy())
        alone = tsdlx.read_dlx(os.fsencode(str(directory)), name)
        np.testing.assert_array_equal(alone.to_numpy(), frames[name].to_numpy())
        assert name in set(catalogue["MEMBER"])


def test_series_of_the_whole_library(library):
    with tsdlx.Library(library, keep="CO2*") as lib:
        catalogue = lib.series()
    assert list(zip(catalogue["MEMBER"], catalogue["NAME"])) == [
        ("ANNUAL", "CO2_A"), ("CO2", "CO2_A"), ("MONTHLY", "CO2_M"), ("WEEKLY", "CO2_W")]


# Weeks and weekdays: the step between dates tells them apart, and for a member of one
# observation FREQ= or the engine's own note decides. Weeks begin on the day their frequency
# names: FREQ=WEEK shows every weekly series in Sunday weeks.
@pytest.mark.parametrize("csv_text, frequency, options, freq", [
    ("date,W1\n2001-01-03,5\n", "WEEK.4", {}, "W-TUE"),
    ("date,W1\n2001-01-03,5\n", "WEEK.4", {"freq": "WEEK"}, "W-SAT"),
    ("date,W1\n2001-01-03,5\n2001-01-10,6\n", "WEEK.4", {"freq": "WEEK"}, "W-SAT"),
    ("date,W1\n2001-01-03,5\n", "WEEK.4", {"freq": "W-TUE"}, "W-TUE"),
    ("date,D1\n2001-01-03,5\n", "DAILY", {}, "B"),
    ("date,D1\n2001-01-03,5\n2001-01-04,6\n2001-01-05,7\n2001-01-08,8\n", "DAILY", {}, "B"),
    ("date,W1\n2001-01-05,5\n2001-01-12,\n2001-01-19,7\n", "WEEK.6", {}, "W-THU"),
])
def test_frequency_of_day_dated_members(build_database, csv_text, frequency, options, freq):
    path = build_database("SMALL", csv_text, frequency)
    frame = tsdlx.read_dlx(path, "SMALL", **options)
    rows = [line.split(",") for line in csv_text.splitlines()[1:]]
    assert frame.attrs["freq"] == freq
    assert list(frame.index) == [pd.Period(day, freq) for day, _ in rows]
    assert [None if np.isnan(v) else v for v in frame.iloc[:, 0]] == [float(v) if v else None for _, v in rows]


@pytest.mark.parametrize("freq", ["A-DEC", "Q-DEC", "M", "W-FRI", "W-SUN", "B"])
def test_period_index_from_day_numbers_is_that_of_the_dates(freq):
    # Months, quarters and years are indexed from the period ordinals computed straight from
    # the day numbers; they must be the periods pandas gives the dates, before 1970 (negative
    # ordinals, rounded down) and after, on the first day of a period and inside one, to the
    # ends of the days a Timestamp can hold; past them both ways refuse the days alike.
    rng = np.random.default_rng(11)
    first, last = pd.Timestamp.min.ceil("D"), pd.Timestamp.max.floor("D")
    starts = pd.period_range(first, last, freq=freq)[1:-1].start_time
    day = np.timedelta64(1, "D")
    ends = np.array([first, last], dtype="datetime64[D]")
    days = np.concatenate([starts.values.astype("datetime64[D]").astype(np.int64),
                           rng.integers(-100_000, 100_000, 500), np.array([-1, 0, 1, 59, 60, 365, -365]),
                           ends.astype(np.int64)])
    for case in (days, np.sort(days), days[:0]):
        got = _frames._period_index(case, freq)
        expected = pd.DatetimeIndex(case.astype("datetime64[D]"), name="DATE").to_period(freq)
        assert type(got) is pd.PeriodIndex and got.name == "DATE" and got.dtype == expected.dtype
        assert got.freq == expected.freq and got.equals(expected)
        np.testing.assert_array_equal(got.asi8, expected.asi8)
    for outside in (ends[0] - day, ends[1] + day):
        case = np.array([0, outside.astype(np.int64)])
        with pytest.raises(pd.errors.OutOfBoundsDatetime):
            pd.DatetimeIndex(case.astype("datetime64[D]"))
        with pytest.raises(pd.errors.OutOfBoundsDatetime):
            _frames._period_index(case, freq)
