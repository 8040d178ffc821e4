"""pandas frames from what the engine delivered: a PeriodIndex of the member's frequency for a
data member, a plain frame of texts for a member that describes its series."""

import re

import numpy as np
import pandas as pd

from ._errors import EngineError

HOST_EPOCH_DAYS = 3653  # the host counts days from 1 January 1960; numpy from 1970

# The DATE display formats that name their frequency.
_FORMAT_FREQUENCY = {"YEAR": "A-DEC", "YYQ": "Q-DEC", "MONYY": "M"}
_WEEKDAYS = ("MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN")
# The day a DLX week begins on, by the engine's weekly frequency names (WEEK alone is the
# Sunday weeks of code 50). pandas names a week by the day it ends: the day before.
_WEEK_BEGINS = {"WEEK": "SUN", "WEEKLY": "SUN", "WEEK.1": "SUN", "WEEK.2": "MON", "WEEK.3": "TUE",
                "WEEK.4": "WED", "WEEK.5": "THU", "WEEK.6": "FRI", "WEEK.7": "SAT"}
_DAILY = {"DAY", "DAILY", "WEEKDAY"}
# Warnings and notes of the engine that name the frequency a member got: a frequency lowered
# by FORCE=FREQ ("is changed to"), and the frequency of the first series when FREQ= is not given.
_FREQUENCY_IN_LOG = (re.compile(r"is changed to ([A-Z][A-Z0-9.]*[A-Z0-9])"),
                     re.compile(r"the frequency ([A-Z][A-Z0-9.]*[A-Z0-9]) of the first selected series is used"))


def week_frequency(begins):
    """The pandas frequency of weeks that begin on `begins` ('SUN' ... 'SAT')."""
    return "W-" + _WEEKDAYS[(_WEEKDAYS.index(begins) - 1) % 7]


def _weekday(day_number):
    return _WEEKDAYS[(int(day_number) + 3) % 7]  # day 0 of numpy, 1 January 1970, is a Thursday


def _day_based(name):
    """('week', first weekday), ('day', None) or None for an engine frequency name."""
    name = (name or "").strip().upper()
    if name in _WEEK_BEGINS:
        return "week", _WEEK_BEGINS[name]
    if name in _DAILY:
        return "day", None
    return None


def _logged_frequency(log):
    for pattern in _FREQUENCY_IN_LOG:
        for line in log:
            found = pattern.search(line)
            if found and _day_based(found.group(1)):
                return _day_based(found.group(1))
    return None


def period_frequency(date_format, days, asked=None, log=()):
    """The pandas frequency of a member from its DATE display format and its dates (days since
    1970). Day dates are weeks when they step by 7 days, weekdays otherwise. A week begins on
    the day its frequency says (the one the engine's log names, else FREQ=), else on the
    weekday of its dates; a member of one observation is weekly or daily as the log or FREQ=
    says."""
    if date_format in _FORMAT_FREQUENCY:
        return _FORMAT_FREQUENCY[date_format]
    known = _logged_frequency(log) or _day_based(asked)
    if len(days) >= 2:
        weekly = bool(np.all(np.diff(days) == 7))
    else:
        weekly = known is not None and known[0] == "week"
    if not weekly:
        return "B"
    begins = known[1] if known and known[0] == "week" else _weekday(days[0]) if len(days) else "SUN"
    return week_frequency(begins)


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
    descriptions = {v["name"]: v["label"] for v in result["variables"] if v["length"] == 0}
    if "NAME" in frame:
        frame["DESCRIPTION"] = [descriptions.get(name, "") for name in frame["NAME"]]
    return frame


def engine_dates(index):
    """The first day of each period of a PeriodIndex, as datetime64 days: the DATE the engine
    gives the period (1 January, the first day of a quarter or month, the day a week begins,
    the weekday itself)."""
    return index.start_time.normalize().values.astype("datetime64[D]")


def member_frame(result, member, asked_frequency=None, log=()):
    """The DataFrame of one member as the engine read it, and its pandas frequency (None for
    a description)."""
    variables = result["variables"]
    names = result["numeric_names"]
    numeric = result["numeric"]
    labels = {v["name"]: v["label"] for v in variables if v["length"] > 0}
    described = [{key: v[key] for key in ("name", "type", "length", "label", "format")} for v in variables]
    date = next((v for v in variables if v["name"] == "DATE" and v["format"]), None)
    if date is None or not names or names[0] != "DATE":
        frame = _description_frame(result, member)
        frame.attrs["labels"] = labels
        frame.attrs["variables"] = described
        return frame, None
    days = _day_numbers(numeric[0], member)
    freq = period_frequency(date["format"], days, asked_frequency, log)
    index = pd.DatetimeIndex(days.astype("datetime64[D]")).to_period(freq)
    index.name = "DATE"
    # numeric[1:] is (series x observations), C-ordered: its transpose is the frame's block
    # as it is, without a copy.
    frame = pd.DataFrame(numeric[1:].T, index=index, columns=pd.Index(names[1:]), copy=False)
    frame.attrs["labels"] = {name: labels.get(name, "") for name in names[1:]}
    frame.attrs["variables"] = described
    return frame, freq
