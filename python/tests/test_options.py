"""LIBNAME options from Python values: the text the engine gets, and what it does with it."""

import datetime
import os

import numpy as np
import pandas as pd
import pytest

import tsdlx
from tsdlx._options import libname_options


@pytest.mark.parametrize("given, text", [
    ({"keep": ["AIRPASS", "TCM*"]}, "KEEP='AIRPASS,TCM*'"),
    ({"keep": "AIRPASS, TCM*"}, "KEEP='AIRPASS, TCM*'"),
    ({"drop": ("PCE",)}, "DROP='PCE'"),
    ({"freq": "qtr", "force": True}, "FREQ='qtr' FORCE=FREQ START=19000101"),
    ({"freq": "qtr", "force": True, "begin": 19700101}, "FREQ='qtr' FORCE=FREQ BEGIN=19700101"),
    ({"freq": "W"}, "FREQ='WEEK.2'"),
    ({"freq": "Q", "force": "interval"}, "FREQ='QTR' FORCE='interval'"),
    ({"freq": "W-FRI"}, "FREQ='WEEK.7'"),
    ({"freq": "W-SAT"}, "FREQ='WEEK.1'"),
    ({"freq": "B"}, "FREQ='DAY'"),
    ({"force": False, "aggmode": "STRICT"}, "AGGMODE='STRICT'"),
    ({"start": datetime.date(1959, 1, 1)}, "START=19590101"),
    ({"start": pd.Timestamp("1959-04-15 10:30")}, "START=19590415"),
    ({"start": pd.Period("1959Q2", "Q")}, "START=19590401"),
    ({"start": np.datetime64("1960-02-29")}, "START=19600229"),
    ({"start": "1959-01-01", "end": "19601231"}, "START=19590101 END=19601231"),
    ({"end": 19601231}, "END=19601231"),
    ({"STARTDATE": "1990-01-01"}, "STARTDATE=19900101"),
    ({"outselect": True}, "OUTSELECT=ON"),
    ({"keepsource": ["BEA", "BLS"], "geog2": "Nino 3"}, "KEEPSOURCE='BEA,BLS' GEOG2='Nino 3'"),
    # A quote cannot end the value early and bring in another option.
    ({"keep": "A' DROP='B"}, "KEEP='A'' DROP=''B'"),
])
def test_option_text(given, text):
    assert libname_options(**given)[0] == text


@pytest.mark.parametrize("given, error, match", [
    ({"start": "1959/01/01"}, ValueError, "YYYYMMDD or YYYY-MM-DD"),
    ({"start": 19591301}, ValueError, "not a date"),
    ({"start": 1.5}, TypeError, "takes a date"),
    ({"end": True}, TypeError, "takes a date"),
    ({"keep": ["A,B"]}, ValueError, "holds a comma"),
    ({"keep": ["A", 3]}, TypeError, "list of texts"),
    ({"keep": "A", "KEEP": "B"}, ValueError, "given twice"),
    ({"bogus-name": "1"}, ValueError, "not a LIBNAME option name"),
    ({"freq": 4}, TypeError, "frequency name"),
    ({"keep": "A\0B"}, ValueError, "NUL"),
    # A year past what a date holds is a wrong date like any other, not an arithmetic fault.
    ({"start": 10**30}, ValueError, "not a date"),
    ({"end": -10**30}, ValueError, "not a date"),
])
def test_option_values_refused_before_the_engine(given, error, match):
    with pytest.raises(error, match=match):
        libname_options(**given)


def test_options_select_and_convert_as_libname_options_do(library):
    monthly = tsdlx.read_dlx(library, "MONTHLY")
    kept = tsdlx.read_dlx(library, "MONTHLY", keep=["AIRPASS", "TCM*"])
    assert list(kept.columns) == ["AIRPASS", "TCM1Y", "TCM3Y", "TCM5Y", "TCM10Y"]
    assert kept.attrs["options"] == {"KEEP": ["AIRPASS", "TCM*"]}
    assert kept.attrs["libname"] == "KEEP='AIRPASS,TCM*'"
    dropped = tsdlx.read_dlx(library, "MONTHLY", drop="EMP_*")
    assert [c for c in monthly.columns if not c.startswith("EMP_")] == list(dropped.columns)
    # The wildcard # is one digit.
    assert list(tsdlx.read_dlx(library, "MONTHLY", keep="TCM#Y").columns) == ["TCM1Y", "TCM3Y", "TCM5Y"]

    # A range given as a date, a Timestamp, a number or text selects the same observations.
    ranges = [tsdlx.read_dlx(library, "MONTHLY", keep="TCM*", start=start, end=end)
              for start, end in [(datetime.date(1990, 1, 1), datetime.date(1991, 12, 31)),
                                 (pd.Timestamp("1990-01-01"), pd.Timestamp("1991-12-31")),
                                 (19900101, 19911231), ("1990-01-01", "19911231")]]
    for frame in ranges[1:]:
        pd.testing.assert_frame_equal(frame, ranges[0], check_exact=True)
    assert ranges[0].index.equals(pd.period_range("1990-01", "1991-12", freq="M", name="DATE"))
    pd.testing.assert_frame_equal(ranges[0], monthly.loc["1990-01":"1991-12", ["TCM1Y", "TCM3Y", "TCM5Y", "TCM10Y"]],
                                  check_exact=True)


def test_aggregation_to_quarters_strict_and_relaxed(library):
    monthly = tsdlx.read_dlx(library, "MONTHLY", keep="PCE")["PCE"]
    frames = {mode: tsdlx.read_dlx(library, "MONTHLY", keep="PCE", freq="QTR", force=True, aggmode=mode,
                                   start=20140101)
              for mode in ("STRICT", "RELAXED")}
    for frame in frames.values():
        assert frame.attrs["freq"] == "Q-DEC"
        assert frame.index[0] == pd.Period("2014Q1", "Q")
    strict, relaxed = frames["STRICT"]["PCE"], frames["RELAXED"]["PCE"]
    # PCE is averaged; it ends in April 2015, so 2015Q2 is missing under STRICT and the April
    # value under RELAXED.
    assert strict[pd.Period("2014Q3", "Q")] == pytest.approx(monthly["2014-07":"2014-09"].mean(), rel=1e-12)
    assert np.isnan(strict[pd.Period("2015Q2", "Q")])
    assert relaxed[pd.Period("2015Q2", "Q")] == monthly[pd.Period("2015-04", "M")]


def test_attribute_and_outselect_options(library):
    quarter = tsdlx.read_dlx(library, "QUARTER", keepsource="BEA")
    assert list(quarter.columns) == ["REALGDP", "REALCONS", "REALINV", "REALGOVT", "REALDPI"]
    described = tsdlx.read_dlx(library, "QUARTER", keepsource="BEA", outselect=True)
    assert list(described["NAME"]) == list(quarter.columns)
    assert described.attrs["labels"]["NAME"] == "DLXRECORD.VarName"


def test_injected_option_stays_inside_its_value(library):
    # Quoted whole, the text is one KEEP= pattern that names no series: nothing is dropped
    # and nothing kept.
    with pytest.raises(tsdlx.EngineError, match="no series that pass the selection"):
        tsdlx.read_dlx(library, "MONTHLY", keep="AIRPASS' DROP='AIRPASS")


@pytest.mark.parametrize("path", ["{library}\0/x", "{library}\0", b"{library}\0"])
def test_a_library_path_holding_nul_is_refused(library, path):
    # As the os functions refuse it: cut at the NUL, the path would name another directory.
    path = path.replace(b"{library}", os.fsencode(library)) if isinstance(path, bytes) else path.format(library=library)
    with pytest.raises(ValueError, match="null byte"):
        tsdlx.read_dlx(path, "MONTHLY")
    with pytest.raises(ValueError, match="null byte"):
        tsdlx.Library(path)


@pytest.mark.parametrize("member", ["../library/MONTHLY", "a/b", "a\\b", "..", "MON\nTHLY", "", "X" * 33])
def test_member_names_that_are_not_plain_are_refused(library, member):
    with pytest.raises(ValueError):
        tsdlx.read_dlx(library, member)
