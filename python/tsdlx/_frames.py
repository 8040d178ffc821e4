"""pandas frames from what the engine delivered: a PeriodIndex of the member's frequency for a
data member, a plain frame of texts for a member that describes its series."""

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
    descriptions = {v["name"]: v["label"] for v in result["variables"] if v["length"] == 0}
    if "NAME" in frame:
        frame["DESCRIPTION"] = [descriptions.get(name, "") for name in frame["NAME"]]
    return frame


def engine_dates(index):
    """The first day of each period of a PeriodIndex, as datetime64 days: the DATE the engine
    gives the period (1 January, the first day of a quarter or month, the day a week begins,
    the weekday itself)."""
    return index.start_time.normalize().values.astype("datetime64[D]")


def member_frame(result, member):
    """The DataFrame of one member as the engine read it, and its pandas frequency (None for
    a description)."""
    variables = result["variables"]
    names = result["numeric_names"]
    numeric = result["numeric"]
    labels = result["labels"]  # name to label of the variables with a place in the record
    described = result["described"]  # the variables as attrs describe them, made natively
    date = next((v for v in variables if v["name"] == "DATE" and v["format"]), None)
    if date is None or not names or names[0] != "DATE":
        frame = _description_frame(result, member)
        frame.attrs["labels"] = labels
        frame.attrs["variables"] = described
        return frame, None
    days = _day_numbers(numeric[0], member)
    freq = period_frequency(result["interval"], member)
    index = pd.DatetimeIndex(days.astype("datetime64[D]")).to_period(freq)
    index.name = "DATE"
    # numeric[1:] is (series x observations), C-ordered: its transpose is the frame's block
    # as it is, without a copy.
    frame = pd.DataFrame(numeric[1:].T, index=index, columns=pd.Index(names[1:]), copy=False)
    frame.attrs["labels"] = {name: labels.get(name, "") for name in names[1:]}
    frame.attrs["variables"] = described
    return frame, freq
