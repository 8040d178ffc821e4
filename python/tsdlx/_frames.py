"""pandas frames from what the engine delivered: a PeriodIndex of the member's frequency for a
data member, a plain frame of texts for a member that describes its series."""

from __future__ import annotations

import functools
import math

import numpy as np
import pandas as pd

from ._errors import EngineError

HOST_EPOCH_DAYS = 3653  # the host counts days from 1 January 1960; numpy from 1970

_WEEKDAYS = ("MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN")
# The pandas frequency of each host interval a member can have. A DLX week begins on the day
# its interval says (WEEK.1 Sunday to WEEK.7 Saturday); pandas names a week by the day it
# ends: the day before.
_INTERVAL_FREQUENCY = {"YEAR": "A-DEC", "QTR": "Q-DEC", "MONTH": "M", "WEEKDAY": "B"}
_WEEK_BEGINS = {f"WEEK.{k}": day for k, day in enumerate(("SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"), 1)}


def week_frequency(begins):
    """The pandas frequency of weeks that begin on `begins` ('SUN' ... 'SAT')."""
    return "W-" + _WEEKDAYS[(_WEEKDAYS.index(begins) - 1) % 7]


# The frequency of a DatetimeIndex of the periods' first days (the engine's DATEs), by the
# pandas frequency of the periods: what PeriodIndex.to_timestamp() gives, with its freq set.
_TIMESTAMP_FREQUENCY = {"A-DEC": "AS-JAN", "Q-DEC": "QS-JAN", "M": "MS", "B": "B"}


def timestamp_frequency(freq: str) -> str:
    """The DatetimeIndex frequency of the first days of periods of the pandas frequency
    ``freq``: AS-JAN, QS-JAN, MS, B, and for weeks W- with the day a week begins."""
    if freq in _TIMESTAMP_FREQUENCY:
        return _TIMESTAMP_FREQUENCY[freq]
    ends = freq.split("-", 1)[1]
    return "W-" + _WEEKDAYS[(_WEEKDAYS.index(ends) + 1) % 7]


INDEX_KINDS = ("period", "timestamp")

HOST_EPOCH = pd.Timestamp("1960-01-01")


@functools.lru_cache(maxsize=256)
def _host_stamp(value, unit):
    # Timestamps are immutable, so one made for a stamp serves every read of its member: pandas
    # takes far longer to make one than to read a small member's attributes.
    return HOST_EPOCH + pd.Timedelta(value, unit=unit)


def member_stamps(result) -> dict:
    """The member's label and stamps for ``attrs``: ``label`` (text), ``created`` (the day the
    engine stamped the member with when it opened it) and ``modified`` (the modification time
    of the member's first series), as pandas Timestamps, None when unknown."""
    def stamp(value, unit):
        if value is None or not math.isfinite(value):
            return None
        return _host_stamp(value, unit)
    return {"label": result.get("label", ""), "created": stamp(result.get("creation_stamp"), "D"),
            "modified": stamp(result.get("modification_stamp"), "s")}


def period_frequency(interval, member):
    """The pandas frequency of a member from the host interval of the frequency the engine
    answered for it."""
    if interval in _INTERVAL_FREQUENCY:
        return _INTERVAL_FREQUENCY[interval]
    if interval in _WEEK_BEGINS:
        return week_frequency(_WEEK_BEGINS[interval])
    raise EngineError(f"the engine gave the member {member} no frequency that pandas can index"
                      + (f" ({interval})" if interval else ""))


def _day_numbers(values, member):
    if np.isnan(values).any():
        raise EngineError(f"the member {member} has observations without a DATE")
    return values.astype(np.int64) - HOST_EPOCH_DAYS


def _description_frame(result, member):
    """The OUTSELECT=ON layout: one row per series (the heading row dropped), its attribute
    texts, and the series description carried by the series' zero-length variable."""
    columns = dict(zip(result["text_names"], result["text"]))
    frame = pd.DataFrame(columns)
    names = list(columns)
    if len(frame) and [frame.iloc[0][name] for name in names] == names:
        frame = frame.iloc[1:].reset_index(drop=True)
    descriptions = {v["name"]: v["label"] for v in result["described"] if v["length"] == 0}
    if "NAME" in frame:
        frame["DESCRIPTION"] = [descriptions.get(name, "") for name in frame["NAME"]]
    return frame


# The unit of numpy's calendar whose count since 1970 is the pandas period ordinal of a
# frequency, and how many of them make one period: a month is a month, a quarter three.
_ORDINAL_UNITS = {"M": ("M", 1), "Q-DEC": ("M", 3), "A-DEC": ("Y", 1)}
# The days (since 1970) a nanosecond Timestamp can hold at midnight: the dates' own way
# refuses the others (OutOfBoundsDatetime), and so must the ordinals' way.
_FIRST_DAY = pd.Timestamp.min.ceil("D").value // 86_400_000_000_000
_LAST_DAY = pd.Timestamp.max.floor("D").value // 86_400_000_000_000


def _period_index(days, freq):
    """The PeriodIndex named DATE of the periods of ``freq`` that hold the days ``days`` (days
    since 1970): for months, quarters and years the period ordinals straight from the day
    numbers, in a few array operations; for weeks and weekdays by way of the dates."""
    if freq in _ORDINAL_UNITS and (not len(days) or (days.min() >= _FIRST_DAY and days.max() <= _LAST_DAY)):
        unit, size = _ORDINAL_UNITS[freq]
        ordinals = days.astype("datetime64[D]").astype(f"datetime64[{unit}]").view(np.int64)
        if size != 1:
            ordinals = ordinals // size
        return pd.PeriodIndex(pd.arrays.PeriodArray(ordinals, dtype=pd.PeriodDtype(freq)), name="DATE")
    index = pd.DatetimeIndex(days.astype("datetime64[D]"), name="DATE").to_period(freq)
    index.name = "DATE"
    return index


def engine_dates(index):
    """The first day of each period of a PeriodIndex, as datetime64 days: the DATE the engine
    gives the period (1 January, the first day of a quarter or month, the day a week begins,
    the weekday itself)."""
    return index.start_time.normalize().values.astype("datetime64[D]")


def member_frame(result, member, index="period"):
    """The DataFrame of one member as the engine read it, and its pandas frequency (None for
    a description). ``index`` is "period" (a PeriodIndex) or "timestamp" (a DatetimeIndex of
    the periods' first days, its freq set)."""
    names = result["numeric_names"]
    numeric = result["numeric"]
    described = result["described"]  # the variables as attrs describe them, made natively
    date = next((v for v in described if v["name"] == "DATE" and v["format"]), None)
    if date is None or not names or names[0] != "DATE":
        frame = _description_frame(result, member)
        frame.attrs["labels"] = result["labels"]  # every variable with a place in the record
        frame.attrs["variables"] = described
        return frame, None
    days = _day_numbers(numeric[0], member)
    freq = period_frequency(result["interval"], member)
    if index == "timestamp":
        dates = pd.DatetimeIndex(days.astype("datetime64[D]"), name="DATE").astype("datetime64[ns]")
        index = pd.DatetimeIndex(dates, freq=timestamp_frequency(freq) if len(dates) else None, name="DATE")
    else:
        index = _period_index(days, freq)
    # numeric[1:] is (series x observations), C-ordered: its transpose is the frame's block
    # as it is, without a copy. The names are texts: an Index of objects, made as one array.
    columns = pd.Index(np.array(names[1:], dtype=object), dtype=object, copy=False)
    frame = pd.DataFrame(numeric[1:].T, index=index, columns=columns, copy=False)
    frame.attrs["labels"] = result["series_labels"]  # the labels of names[1:], made natively
    frame.attrs["variables"] = described
    return frame, freq
