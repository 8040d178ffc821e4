"""The package as a pandas reader: errors pandas users catch, columns/nrows/chunksize, the
timestamp index, pandas' frequency aliases, the frequency asked for with force=True, the
library as a mapping, attrs, reads in worker processes and with dask, and reads that let other
threads run. Values are checked against the CSVs the members were built from."""

import os
import pathlib
import re
import subprocess
import sys
import textwrap
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import tsdlx
from tsdlx import _options

ROOT = pathlib.Path(__file__).resolve().parents[2]


def monthly_csv(data):
    frame = pd.read_csv(data / "monthly.csv", parse_dates=["date"], float_precision="round_trip").set_index("date")
    frame.index = frame.index.to_period("M")
    return frame.astype("float64")


# ---- errors ------------------------------------------------------------------------------

def test_missing_directory_and_member_are_the_errors_pandas_users_catch(library, tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        tsdlx.read_dlx(tmp_path / "nothing", "MONTHLY")
    assert isinstance(caught.value, tsdlx.EngineError)
    assert caught.value.code == 0x80403806 and caught.value.filename == str(tmp_path / "nothing")
    assert "is not a directory" in str(caught.value)
    # A path that is there but is a file stays a plain EngineError.
    with pytest.raises(tsdlx.EngineError) as caught:
        tsdlx.read_dlx(os.path.join(library, "MONTHLY.DAT"), "MONTHLY")
    assert not isinstance(caught.value, FileNotFoundError)

    with tsdlx.Library(library) as lib:
        for read in (lambda: lib["NOSUCH"], lambda: lib.read("NOSUCH"), lambda: tsdlx.read_dlx(library, "NOSUCH")):
            with pytest.raises(KeyError) as caught:
                read()
            assert isinstance(caught.value, tsdlx.EngineError)
            # The code as the log prints it, and a message that is not a quoted key.
            assert hex(caught.value.code) == "0x80403808" and f"({hex(caught.value.code)})" in str(caught.value)
            assert str(caught.value).startswith("the member NOSUCH cannot be opened")
        # A member with nothing selected is no KeyError.
    with pytest.raises(tsdlx.EngineError) as caught:
        tsdlx.read_dlx(library, "MONTHLY", keep="NOSUCH*")
    assert not isinstance(caught.value, KeyError) and caught.value.code == 0x8041F828


@pytest.mark.parametrize("keyword, hint", [({"kep": "AIRPASS"}, "; did you mean keep=?"), ({"bogus": "1"}, ""),
                                           ({"frequency_": "Q"}, "; did you mean frequency=?"),
                                           ({"keepsorce": ["BEA"]}, "; did you mean keepsource=?")])
def test_unknown_keywords_are_type_errors_before_the_engine(library, keyword, hint):
    with pytest.raises(TypeError) as caught:
        tsdlx.read_dlx(library, "MONTHLY", **keyword)
    name = next(iter(keyword))
    assert str(caught.value) == f"{name!r} is neither a parameter nor a LIBNAME option the engine knows{hint}"
    with pytest.raises(TypeError):
        tsdlx.Library(library, **keyword)


def test_the_known_option_names_are_those_the_engine_and_its_documentation_list():
    text = (ROOT / "docs" / "libname-options.md").read_text()
    table = [line for line in text.splitlines() if line.startswith("| `")]
    documented = {name for line in table for name in re.findall(r"`([A-Z][A-Z0-9]*)`", line.split("|")[1])}
    source = (ROOT / "library" / "library_assign.cpp").read_text()
    engine = set(re.findall(r'\{"([A-Z][A-Z0-9]*)", option_kind::', source))
    assert documented == engine == set(_options.LIBNAME_OPTIONS)
    # Aliases pass, in any case.
    assert _options.libname_options(geogcode2="X", Long="Y")[0] == "GEOGCODE2='X' LONG='Y'"


# ---- selection and size -------------------------------------------------------------------

def test_columns_are_exactly_those_series_in_that_order(library, data):
    expected = monthly_csv(data)
    frame = tsdlx.read_dlx(library, "MONTHLY", columns=["TCM10Y", "airpass", "CO2_M"])
    assert list(frame.columns) == ["TCM10Y", "AIRPASS", "CO2_M"]
    pd.testing.assert_frame_equal(frame, expected.loc[frame.index, list(frame.columns)], check_names=False,
                                  check_exact=True)
    assert list(frame.attrs["labels"]) == ["TCM10Y", "AIRPASS", "CO2_M"]
    with pytest.raises(ValueError, match="has no series NOSUCH"):
        tsdlx.read_dlx(library, "MONTHLY", columns=["AIRPASS", "NOSUCH"])
    # keep= patterns select first, columns= then picks from what they kept.
    with pytest.raises(ValueError, match="has no series AIRPASS"):
        tsdlx.read_dlx(library, "MONTHLY", keep="TCM*", columns=["AIRPASS"])


@pytest.mark.parametrize("nrows, chunksize", [(None, 100), (None, 809), (None, 1000), (250, 100), (0, None), (5, None)])
def test_nrows_and_chunks_read_the_member_in_pieces(library, data, nrows, chunksize):
    expected = monthly_csv(data)
    whole = tsdlx.read_dlx(library, "MONTHLY")
    wanted = whole if nrows is None else whole.iloc[:nrows]
    if chunksize is None:
        frame = tsdlx.read_dlx(library, "MONTHLY", nrows=nrows)
        pd.testing.assert_frame_equal(frame, wanted, check_exact=True)
        return
    chunks = list(tsdlx.read_dlx(library, "MONTHLY", nrows=nrows, chunksize=chunksize, columns=["AIRPASS", "PCE"]))
    assert [len(c) for c in chunks[:-1]] == [chunksize] * (len(chunks) - 1) and 0 < len(chunks[-1]) <= chunksize
    joined = pd.concat(chunks)
    pd.testing.assert_frame_equal(joined, wanted[["AIRPASS", "PCE"]], check_exact=True)
    pd.testing.assert_frame_equal(joined, expected.loc[joined.index, ["AIRPASS", "PCE"]], check_names=False,
                                  check_exact=True)
    assert all(c.attrs["freq"] == "M" and c.attrs["member"] == "MONTHLY" for c in chunks)
    assert tsdlx.live_blocks() == {"task": 0, "engine": 0, "work": 0}


def test_a_chunked_read_left_early_or_interleaved_leaves_the_engine_usable(library):
    whole = tsdlx.read_dlx(library, "MONTHLY")
    chunks = tsdlx.read_dlx(library, "MONTHLY", chunksize=50)
    first = next(chunks)
    # Another read while the stream is under way does not wait for the stream's consumer.
    other = tsdlx.read_dlx(library, "QUARTER")
    assert other.shape == (203, 17)
    rest = list(chunks)
    pd.testing.assert_frame_equal(pd.concat([first] + rest), whole, check_exact=True)
    abandoned = tsdlx.read_dlx(library, "MONTHLY", chunksize=10)
    next(abandoned)
    abandoned.close()
    pd.testing.assert_frame_equal(tsdlx.read_dlx(library, "MONTHLY"), whole, check_exact=True)
    with pytest.raises(KeyError):
        list(tsdlx.read_dlx(library, "NOSUCH", chunksize=10))


@pytest.mark.parametrize("given", [{"chunksize": 0}, {"chunksize": True}, {"nrows": -1}, {"index": "date"},
                                   {"columns": "AIRPASS"}, {"columns": ["A", "a"]}])
def test_reading_arguments_are_checked(library, given):
    with pytest.raises((ValueError, TypeError)):
        tsdlx.read_dlx(library, "MONTHLY", **given)


# ---- index and frequencies ----------------------------------------------------------------

@pytest.mark.parametrize("member, freq", [("ANNUAL", "AS-JAN"), ("QUARTER", "QS-JAN"), ("MONTHLY", "MS"),
                                          ("WEEKLY", "W-SAT"), ("WEEKWED", "W-WED"), ("WEEKFRI", "W-FRI"),
                                          ("BUSINESS", "B")])
def test_timestamp_index_is_the_periods_first_days_with_freq(library, member, freq):
    periods = tsdlx.read_dlx(library, member)
    stamps = tsdlx.read_dlx(library, member, index="timestamp")
    assert isinstance(stamps.index, pd.DatetimeIndex) and stamps.index.name == "DATE"
    assert stamps.index.freqstr == freq
    assert stamps.index.equals(periods.index.to_timestamp())
    assert stamps.index.equals(pd.date_range(stamps.index[0], periods=len(stamps), freq=freq, name="DATE"))
    np.testing.assert_array_equal(stamps.to_numpy(), periods.to_numpy())
    # What the index is wanted for: a time-based rolling window works.
    stamps.iloc[:, 0].rolling("30D").mean()


WEEK_DAYS = ["W-SAT", "W-SUN", "W-MON", "W-TUE", "W-WED", "W-THU", "W-FRI"]


# Every pandas alias the package accepts gives the index pandas gives for that alias.
@pytest.mark.parametrize("alias", sorted(_options.PANDAS_FREQ))
def test_every_pandas_alias_gives_pandas_own_index(build_database, alias):
    # Weekday values over a quarter: every frequency can be had from them by FORCE=FREQ.
    days = pd.date_range("2001-01-01", "2001-03-30", freq="B")
    values = np.arange(len(days), dtype=float)
    text = "date,X\n" + "".join(f"{d:%Y-%m-%d},{v:g}\n" for d, v in zip(days, values))
    path = build_database("DAYS", text, "DAILY")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tsdlx.EngineWarning)
        frame = tsdlx.read_dlx(path, "DAYS", freq=alias, force=True)
    # The periods pandas means by the alias: a start-anchored alias names the same periods, and
    # Y is pandas' newer name of A.
    periodic = alias if not alias.startswith(("AS", "YS", "QS", "MS")) else alias[0]
    period = pd.Period("2001-01-01", periodic.replace("Y", "A"))
    assert frame.index.freqstr == period.freqstr
    assert frame.index[0] == pd.Period("2001-01-01", period.freqstr) or frame.index[0].start_time >= days[0]
    assert frame.index.equals(pd.period_range(frame.index[0], frame.index[-1], freq=period.freqstr, name="DATE"))


def test_freq_w_is_pandas_weeks_ending_sunday(build_database):
    # Values on Mondays: pandas' W (W-SUN) weeks run Monday to Sunday, so each value is a week.
    mondays = pd.date_range("2001-01-01", periods=6, freq="W-MON")
    text = "date,X\n" + "".join(f"{d:%Y-%m-%d},{i}\n" for i, d in enumerate(mondays, 1))
    path = build_database("MONDAYS", text, "WEEK.2")
    frame = tsdlx.read_dlx(path, "MONDAYS", freq="W")
    assert frame.index.freqstr == "W-SUN"
    assert list(frame.index) == list(mondays.to_period("W"))
    assert list(frame["X"]) == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]


def test_force_with_freq_gives_the_frequency_asked_for(library, data):
    # Monthly series to quarters: without a START= of the user's the engine would keep months.
    with warnings.catch_warnings():
        warnings.simplefilter("error", tsdlx.EngineWarning)  # no frequency is changed behind the user's back
        quarters = tsdlx.read_dlx(library, "MONTHLY", freq="Q", force=True, columns=["AIRPASS", "TCM1Y"])
    assert quarters.attrs["freq"] == "Q-DEC" and quarters.index[0] == pd.Period("1949Q1")
    assert quarters.attrs["options"] == {"FREQ": "Q", "FORCE": True}
    assert quarters.attrs["libname"] == "FREQ='QTR' FORCE=FREQ START=19000101"
    monthly = monthly_csv(data)
    # AIRPASS is a total (SUM), TCM1Y an average (AVG), as the meta file says.
    sums = monthly["AIRPASS"].groupby(monthly.index.asfreq("Q")).sum(min_count=1)
    means = monthly["TCM1Y"].groupby(monthly.index.asfreq("Q")).mean()
    np.testing.assert_array_equal(quarters["AIRPASS"].dropna(), sums.loc[quarters["AIRPASS"].dropna().index])
    np.testing.assert_allclose(quarters["TCM1Y"].dropna(), means.loc[quarters["TCM1Y"].dropna().index], rtol=1e-12)
    # A START= of the user's is kept, and nothing is added.
    own = tsdlx.read_dlx(library, "MONTHLY", freq="Q", force=True, start=19700101)
    assert own.attrs["libname"] == "FREQ='QTR' FORCE=FREQ START=19700101" and own.index[0] == pd.Period("1970Q1")
    # The docstring's example.
    example = tsdlx.read_dlx.__doc__.split(">>> ", 1)[1]
    assert "freq=\"Q\", force=True" in example


# ---- the library as a mapping, attrs ------------------------------------------------------

def test_library_is_a_mapping_of_its_members(library):
    with tsdlx.Library(library) as lib:
        names = lib.members()
        assert len(lib) == len(names) == 9 and list(lib) == names
        assert "MONTHLY" in lib and "monthly" in lib and "NOSUCH" not in lib and "../x" not in lib and 3 not in lib
        pd.testing.assert_frame_equal(lib["QUARTER"], tsdlx.read_dlx(library, "QUARTER"), check_exact=True)


def test_attrs_hold_the_member_label_and_stamps(library):
    frame = tsdlx.read_dlx(library, "MONTHLY")
    assert frame.attrs["label"] == "DLX Time Series Data Library"
    created, modified = frame.attrs["created"], frame.attrs["modified"]
    # Created: the day the engine opened the member; modified: when its first series was written.
    assert created == pd.Timestamp.now().normalize() or created == pd.Timestamp.now().normalize() - pd.Timedelta("1D")
    stamp = pd.Timestamp(os.stat(os.path.join(library, "MONTHLY.DAT")).st_mtime, unit="s")
    assert pd.Timestamp("2000-01-01") < modified <= stamp.ceil("D") + pd.Timedelta("1D")


# ---- parallel and other threads -----------------------------------------------------------

PARALLEL_SCRIPT = textwrap.dedent("""
    import pickle, sys, warnings
    import tsdlx
    library, workers = sys.argv[1], int(sys.argv[2])

    def read(**extra):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            frames = tsdlx.read_dlx(library, freq="QTR", force=True, **extra)
        return frames, [(w.category.__name__, str(w.message)) for w in caught]

    if __name__ == "__main__":
        with open(sys.argv[3], "wb") as out:
            pickle.dump([(read(**extra), read(workers=workers, **extra))
                         for extra in ({}, {"index": "timestamp"}, {"outselect": True})], out)
""")


def test_workers_give_exactly_what_the_sequential_read_gives(library, tmp_path):
    (tmp_path / "run.py").write_text(PARALLEL_SCRIPT)
    done = subprocess.run([sys.executable, str(tmp_path / "run.py"), library, "3", str(tmp_path / "out.pickle")],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    # Data members (their values through shared memory), timestamps, and description members
    # (texts, pickled whole).
    for (sequential, sequential_warnings), (parallel, parallel_warnings) in pd.read_pickle(tmp_path / "out.pickle"):
        assert list(parallel) == list(sequential) and len(sequential) == 9
        for name in sequential:
            pd.testing.assert_frame_equal(parallel[name], sequential[name], check_exact=True)
            assert parallel[name].attrs == sequential[name].attrs
        assert parallel_warnings == sequential_warnings
        assert any("is changed to ANNUAL" in text for _, text in parallel_warnings)


def test_workers_raise_the_members_error_and_skip_as_the_sequential_read(library, tmp_path):
    # A library with a member none of whose series pass KEEP= when opened, and a damaged one.
    for name in ("QUARTER", "ANNUAL"):
        for suffix in ("DAT", "idx"):
            (tmp_path / f"{name}.{suffix}").write_bytes((pathlib.Path(library) / f"{name}.{suffix}").read_bytes())
    damaged = bytearray((tmp_path / "QUARTER.DAT").read_bytes())
    damaged[100] ^= 0xFF
    (tmp_path / "QUARTER.DAT").write_bytes(bytes(damaged))
    script = textwrap.dedent(f"""
        import tsdlx
        if __name__ == "__main__":
            for workers in (None, 2):
                try:
                    tsdlx.read_dlx({str(tmp_path)!r}, workers=workers)
                    print("no error")
                except tsdlx.EngineError as error:
                    print(type(error).__name__, hex(error.code), "QUARTER" in str(error))
    """)
    (tmp_path / "run.py").write_text(script)
    done = subprocess.run([sys.executable, str(tmp_path / "run.py")], capture_output=True, text=True, timeout=300)
    lines = done.stdout.split("\n")
    assert done.returncode == 0, done.stderr
    assert lines[0] == lines[1] and lines[0].endswith("True"), done.stdout


DASK_SCRIPT = textwrap.dedent("""
    import sys
    import dask
    import pandas as pd
    import tsdlx

    def frames(libraries):
        tasks = {(lib, name): dask.delayed(tsdlx.read_dlx)(lib, name, freq="Q", force=True)
                 for lib in libraries for name in tsdlx.Library(lib)}
        return dict(zip(tasks, dask.compute(*tasks.values(), scheduler="processes", num_workers=3)))

    if __name__ == "__main__":
        libraries = sys.argv[1:]
        got = frames(libraries)
        for (lib, name), frame in got.items():
            pd.testing.assert_frame_equal(frame, tsdlx.read_dlx(lib, name, freq="Q", force=True), check_exact=True)
        print(len(got), sorted({frame.attrs["freq"] for frame in got.values()}))
""")


def test_the_dask_recipe_across_libraries(library, build_database, tmp_path):
    other = build_database("SMALLQ", "date,A,B\n2001-01-01,1,2\n2001-04-01,3,\n", "QUARTERLY")
    (tmp_path / "dask_run.py").write_text(DASK_SCRIPT)
    done = subprocess.run([sys.executable, str(tmp_path / "dask_run.py"), library, other], capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split(None, 1)[0] == "10"


def test_other_threads_run_while_the_engine_reads(library):
    with tsdlx.Library(library) as lib:
        lib.read("BUSINESS")  # the engine is started
        counted = [0]
        stop = threading.Event()

        def count():
            while not stop.is_set():
                counted[0] += 1

        # A long switch interval: the counting thread runs only when the reading one lets go
        # of the interpreter lock by itself, not because the interpreter takes it away.
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1.0)
        thread = threading.Thread(target=count)
        thread.start()
        try:
            from tsdlx import _session
            inside = 0
            # Inside the native read: between the counts taken just before and just after it,
            # a read that holds the interpreter lock lets no other thread count at all. One
            # read takes milliseconds, and on a loaded machine the counting thread may not be
            # scheduled during it, so reads go on for a quarter of a second in all.
            began = time.monotonic()
            while time.monotonic() - began < 0.25:
                seen = []
                _session.call(lambda session: (seen.append(counted[0]), session.read(lib._libref, b"BUSINESS", -1),
                                               seen.append(counted[0])))
                inside += seen[1] - seen[0]
        finally:
            stop.set()
            thread.join()
            sys.setswitchinterval(interval)
    assert inside > 1000
