"""LIBNAME options from Python values.

Every option becomes ``NAME=value`` in the option text the host's tokenizer reads. Text
values are always quoted (a quote inside is doubled), so no value can end its option early
or bring in another one; dates become the number ``YYYYMMDD``; lists become one quoted,
comma-separated list.
"""

from __future__ import annotations

import datetime
import difflib
import re
from typing import Any

_NAME = re.compile(r"[A-Za-z][A-Za-z0-9_]*\Z")
_DATE_OPTIONS = {"START", "STARTDATE", "STDATE", "BEGIN", "END", "ENDDATE", "ENDATE"}
FREQUENCY_OPTIONS = {"FREQ", "TYPE", "FREQUENCY", "INT", "INTERVAL"}

# The LIBNAME options the engine knows, with their aliases, as docs/libname-options.md lists
# them (a test keeps the two in step). A keyword that is none of these and no parameter of
# the package is a TypeError, as any unknown keyword argument is in Python.
LIBNAME_OPTIONS = frozenset({
    "FREQ", "TYPE", "FREQUENCY", "INT", "INTERVAL",
    "FORCE", "AGGMODE", "OUTSELECT",
    "START", "STARTDATE", "STDATE", "BEGIN",
    "END", "ENDDATE", "ENDATE",
    "KEEP", "DROP",
    "KEEPGROUP", "GROUP", "DROPGROUP",
    "KEEPSOURCE", "SOURCE", "DROPSOURCE",
    "KEEPGEOG1", "GEOG1", "GEOGCODE1", "KEEPGEOGCODE1", "DROPGEOG1", "DROPGEOGCODE1",
    "KEEPGEOG2", "GEOG2", "GEOGCODE2", "KEEPGEOGCODE2", "DROPGEOG2", "DROPGEOGCODE2",
    "KEEPSHORTSOURCE", "SHORTSOURCE", "SHORT", "KEEPSHORT", "DROPSHORTSOURCE", "DROPSHORT",
    "KEEPLONGSOURCE", "LONGSOURCE", "LONG", "KEEPLONG", "DROPLONGSOURCE", "DROPLONG",
    "KEEPFREQ", "DROPFREQ",
})
START_OPTIONS = frozenset({"START", "STARTDATE", "STDATE", "BEGIN"})

# pandas frequency aliases and the engine frequency that gives the same pandas index. pandas
# names a week by the day it ends, the engine by the day it begins: W-SAT (Sunday to
# Saturday) is WEEK.1, and pandas' W is W-SUN (Monday to Sunday), WEEK.2. The start-anchored
# aliases (AS-JAN, QS-JAN, MS) are those of the same periods' first days.
PANDAS_FREQ = {
    "A": "ANNUAL", "Y": "ANNUAL", "A-DEC": "ANNUAL", "Y-DEC": "ANNUAL",
    "AS": "ANNUAL", "YS": "ANNUAL", "AS-JAN": "ANNUAL", "YS-JAN": "ANNUAL",
    "Q": "QTR", "Q-DEC": "QTR", "QS": "QTR", "QS-JAN": "QTR",
    "M": "MONTH", "MS": "MONTH",
    "W": "WEEK.2",
    "W-SAT": "WEEK.1", "W-SUN": "WEEK.2", "W-MON": "WEEK.3", "W-TUE": "WEEK.4",
    "W-WED": "WEEK.5", "W-THU": "WEEK.6", "W-FRI": "WEEK.7",
    "B": "DAY",
}


def _quoted(text):
    if "\0" in text:
        raise ValueError("an option value cannot hold a NUL character")
    return "'" + text.replace("'", "''") + "'"


def date_number(value, option="START"):
    """``YYYYMMDD`` as an int from a date, a datetime, a pandas Timestamp or Period, a
    numpy datetime64, the int itself, or the text ``YYYYMMDD`` or ``YYYY-MM-DD``."""
    if isinstance(value, bool):
        raise TypeError(f"{option}= takes a date, not {value!r}")
    if isinstance(value, int):
        day = _day_of_number(value, option)
        return day.year * 10000 + day.month * 100 + day.day
    if isinstance(value, str):
        text = value.strip()
        if re.fullmatch(r"\d{8}", text):
            return date_number(int(text), option)
        try:
            day = datetime.date.fromisoformat(text)
        except ValueError:
            raise ValueError(f"{option}= takes a date as YYYYMMDD or YYYY-MM-DD, not {value!r}") from None
        return day.year * 10000 + day.month * 100 + day.day
    if hasattr(value, "start_time"):  # pandas Period: its first day
        value = value.start_time
    if type(value).__name__ == "datetime64":
        import numpy as np
        value = value.astype("datetime64[D]").item()
    if isinstance(value, (datetime.date, datetime.datetime)):  # Timestamp is a datetime
        return value.year * 10000 + value.month * 100 + value.day
    raise TypeError(f"{option}= takes a date, not {type(value).__name__}")


def _day_of_number(number, option):
    try:
        return datetime.date(number // 10000, number // 100 % 100, number % 100)
    except (ValueError, OverflowError):  # a year past what a date holds overflows
        raise ValueError(f"{option}={number} is not a date written YYYYMMDD") from None


def engine_frequency(value):
    """The engine's name for a frequency given by its name or a pandas alias."""
    if not isinstance(value, str):
        raise TypeError(f"FREQ= takes a frequency name, not {type(value).__name__}")
    return PANDAS_FREQ.get(value.strip().upper(), value.strip())


def _value_text(name, value):
    if name in _DATE_OPTIONS:
        return str(date_number(value, name))
    if name in FREQUENCY_OPTIONS:
        return _quoted(engine_frequency(value))
    if name == "FORCE" and value is True:
        return "FREQ"
    if isinstance(value, bool):
        return "ON" if value else "OFF"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return _quoted(value)
    if isinstance(value, (list, tuple)):
        items = []
        for item in value:
            if not isinstance(item, str):
                raise TypeError(f"{name}= takes a list of texts, not one holding {type(item).__name__}")
            if "," in item:
                raise ValueError(f"{name}= list item {item!r} holds a comma, which separates items")
            items.append(item.strip())
        return _quoted(",".join(items))
    raise TypeError(f"{name}= cannot take a value of type {type(value).__name__}")


def libname_options(keep: Any = None, drop: Any = None, freq: Any = None, force: Any = None,
                    aggmode: Any = None, start: Any = None, end: Any = None, **options: Any) -> tuple[str, dict]:
    """Answers ``(text, used)``: the option text for the host's LIBNAME statement, and a dict of
    the options as given, by upper-case option name. ``None`` (and ``force=False``) leaves an
    option out. A name that is no LIBNAME option the engine knows raises TypeError.

    ``force=True`` with ``freq=`` and no START= supplies START=19000101, the first day any DLX
    period can have: with a START= at or before the data, the engine converts to the frequency
    asked for instead of taking that of the earliest series, and drops the START= itself (a
    note says so), so the data read are the same."""
    named = {"KEEP": keep, "DROP": drop, "FREQ": freq, "FORCE": force, "AGGMODE": aggmode,
             "START": start, "END": end}
    used = {}
    for name, value in list(named.items()) + list(options.items()):
        if not isinstance(name, str) or not _NAME.match(name):
            raise ValueError(f"{name!r} is not a LIBNAME option name")
        key = name.upper()
        if key not in LIBNAME_OPTIONS:
            close = difflib.get_close_matches(name.lower(), sorted(n.lower() for n in LIBNAME_OPTIONS), n=1,
                                              cutoff=0.75)
            hint = f"; did you mean {close[0]}=?" if close else ""
            raise TypeError(f"{name!r} is neither a parameter nor a LIBNAME option the engine knows{hint}")
        if value is None or (key == "FORCE" and value is False):
            continue
        if key in used:
            raise ValueError(f"the LIBNAME option {key} is given twice")
        used[key] = value
    text = " ".join(f"{key}={_value_text(key, value)}" for key, value in used.items())
    if used.get("FORCE") is True and used.keys() & FREQUENCY_OPTIONS and not used.keys() & START_OPTIONS:
        text += f" START={EARLIEST_START}"
    return text, used


# The first day of the first period a DLX database can hold (its periods count from 1900).
EARLIEST_START = 19000101
