"""pandas frames from what the engine delivered: a PeriodIndex of the member's frequency for a
data member, a plain frame of texts for a member that describes its series."""

import re

import numpy as np
import pandas as pd

from ._errors import EngineError

HOST_EPOCH_DAYS = 3653  # the host counts days from 1 January 1960; numpy from 1970

# The DATE display formats that name their frequency.
_FORMAT_FREQUENCY = {"YEAR": "A-DEC", "YYQ": "Q-DEC", "MONYY": "M"}
_WEEKDAYS = ("MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN")  # numpy's day 0 is a Thursday
_ENGINE_FREQUENCY = {
    "ANNUAL": "A-DEC", "YEAR": "A-DEC", "YEARLY": "A-DEC",
    "QTR": "Q-DEC", "QTRLY": "Q-DEC", "QUARTER": "Q-DEC", "QUARTERLY": "Q-DEC",
    "MON": "M", "MONTH": "M", "MONTHLY": "M",
    "DAY": "B", "DAILY": "B", "WEEKDAY": "B",
    "WEEK.1": "W-SUN", "WEEK.2": "W-MON", "WEEK.3": "W-TUE", "WEEK.4": "W-WED",
    "WEEK.5": "W-THU", "WEEK.6": "W-FRI", "WEEK.7": "W-SAT",
}
# Notes and warnings of the engine that name the frequency a member got.
_FREQUENCY_IN_LOG = (re.compile(r"the frequency (\S+) of the first selected series is used"),
                     re.compile(r"is lowered to ([A-Z0-9.]+)"))


def _weekday(day_number):
    return _WEEKDAYS[(int(day_number) + 3) % 7]


def _frequency_named(name):
    """'W', 'B' or a pandas frequency for an engine frequency name; None when it says nothing."""
    if not name:
        return None
    name = name.upper()
    if name in ("WEEK", "WEEKLY"):
        return "W"
    return _ENGINE_FREQUENCY.get(name)


def period_frequency(date_format, days, asked=None, log=()):
    """The pandas frequency of a member from its DATE display format and its dates (days since
    1970). Day dates are weekly when they step by 7 days, weekday daily otherwise; a member of
    one observation takes what FREQ= asked for, else what the engine's log says it used."""
    if date_format in _FORMAT_FREQUENCY:
        return _FORMAT_FREQUENCY[date_format]
    if len(days) == 0:
        return _frequency_named(asked) or "B"
    if len(days) >= 2:
        weekly = bool(np.all(np.diff(days) == 7))
    else:
        said = None
        for line in log:
            for pattern in _FREQUENCY_IN_LOG:
                found = pattern.search(line)
                if found:
                    said = found.group(1).rstrip(".")
        kind = _frequency_named(asked) or _frequency_named(said) or "B"
        weekly = kind.startswith("W")
    return "W-" + _weekday(days[0]) if weekly else "B"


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
    """The DATE values the engine gave a PeriodIndex, as datetime64 days: the first day of an
    annual, quarterly or monthly period, the day of a weekday period, and the anchor weekday
    (the last day) of a week."""
    if index.freqstr.startswith("W-"):
        days = index.end_time
    else:
        days = index.start_time
    return days.normalize().values.astype("datetime64[D]")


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
