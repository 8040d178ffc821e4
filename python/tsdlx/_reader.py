"""read_dlx and Library: DLX libraries into pandas through the engine."""

import os
import weakref

import pandas as pd

from . import _native, _session
from ._errors import EngineError
from ._frames import member_frame
from ._options import libname_options

_MAX_MEMBER_NAME = 32
# Open failures that say a member has nothing the options select: a database without series,
# or none of whose series pass the selection. A whole-library read leaves such members out.
_NOTHING_SELECTED = (0x80403809, 0x8041F828)


def member_name(member):
    """The member name as the host hands it to the engine: upper case, and a plain name. A
    name that could reach outside the library directory (a separator, '..', a control
    character) is refused here, whatever the engine would do with it."""
    if not isinstance(member, str):
        raise TypeError(f"a member name is a text, not {type(member).__name__}")
    # Upper case for ASCII letters only, as the engine lists names: other letters stay as the
    # file name has them.
    name = "".join(c.upper() if c.isascii() else c for c in member.strip())
    if not name:
        raise ValueError("a member name cannot be empty")
    encoded = os.fsencode(name)
    if len(encoded) > _MAX_MEMBER_NAME:
        raise ValueError(f"the member name {member!r} is longer than {_MAX_MEMBER_NAME} bytes")
    if not _native.plain_member_name(encoded):
        raise ValueError(f"{member!r} is not a plain member name")
    return name


def _deassign(libref):
    if _session.started():
        try:
            _session.call(lambda session: session.deassign(libref) if session.assigned(libref) else None)
        except Exception:  # at interpreter exit, or a second close: nothing left to release
            pass


class Library:
    """A directory of DLX databases assigned as a library with LIBNAME options.

    ``options`` are those of ``read_dlx`` (``keep``, ``drop``, ``freq``, ``force``,
    ``aggmode``, ``start``, ``end``) and any other LIBNAME option by name
    (``keepsource=["BEA"]``, ``outselect=True``). The assignment is checked at once: options
    the engine refuses raise ``EngineError``. Use it as a context manager, or call
    ``close()``, to deassign it.

    Every member is opened from the options as they were assigned (a frequency lowered by
    FORCE=FREQ, or a START= or END= dropped, holds for that member only), so members read
    the same in whatever order they are read.
    """

    def __init__(self, path, **options):
        self.path = os.fsdecode(os.fspath(path))
        if "\0" in self.path:
            raise ValueError("embedded null byte in the library path")  # as os functions refuse it
        self._text, self.options = libname_options(**options)
        # The path and member names go to the engine as the file system's bytes.
        directory = os.fsencode(self.path)
        self._libref = _session.call(lambda session: session.assign(directory, self._text))
        self._finalizer = weakref.finalize(self, _deassign, self._libref)

    @property
    def libname_options(self):
        """The options as written in the LIBNAME statement the host passes the engine."""
        return self._text

    @property
    def closed(self):
        return not self._finalizer.alive

    def _check_open(self):
        if self.closed:
            raise ValueError("the library is closed")

    def members(self):
        """The member names, in the order of the engine's listing."""
        self._check_open()
        return _session.call(lambda session: list(session.members(self._libref)))

    def _read(self, name, libref=None):
        log = []
        libref = libref or self._libref
        return _session.call(lambda session: session.read(libref, os.fsencode(name), -1), log=log), log

    def read(self, member):
        """One member as a DataFrame: a PeriodIndex named DATE of the member's frequency, one
        float64 column per series (NaN where a value is missing). ``attrs`` holds the series
        labels (``labels``), the pandas frequency (``freq``), the options (``options``, and
        ``libname`` as written for the engine), the member and the library path."""
        self._check_open()
        name = member_name(member)
        result, _ = self._read(name)
        frame, freq = member_frame(result, name)
        frame.attrs.update({"member": name, "library": self.path, "freq": freq,
                            "options": dict(self.options), "libname": self._text})
        return frame

    def read_all(self):
        """Every member as a dict of DataFrames by member name, in the order of the listing.
        A member in which the options select no series is left out, with an EngineWarning."""
        frames = {}
        for name in self.members():
            try:
                frames[name] = self.read(name)
            except EngineError as error:
                if error.code & 0xFFFFFFFF not in _NOTHING_SELECTED or error.faults:
                    raise
                _session.warn(f"the member {name} is left out: " + " ".join(error.errors or [error.what]))
        return frames

    def series(self, member=None):
        """The OUTSELECT=ON description of the series of one member, or of every member (with
        a MEMBER column first): NAME, SOURCE, GEOG1, GEOG2, SHORTSRC, LONGSRC and
        DESCRIPTION, one row per series the options select."""
        self._check_open()
        options = {key: value for key, value in self.options.items() if key != "OUTSELECT"}
        frames = []
        with Library(self.path, **options, OUTSELECT=True) as described:
            names = [member_name(member)] if member is not None else described.members()
            for name in names:
                try:
                    result, log = described._read(name)
                except EngineError as error:
                    if member is not None or error.code & 0xFFFFFFFF not in _NOTHING_SELECTED or error.faults:
                        raise
                    continue  # no series of this member pass the selection
                frame, _ = member_frame(result, name)
                frame.insert(0, "MEMBER", name)
                frames.append(frame)
            text = described.libname_options
        if not frames:
            return pd.DataFrame(columns=["MEMBER", "NAME", "SOURCE", "GEOG1", "GEOG2", "SHORTSRC", "LONGSRC",
                                         "DESCRIPTION"])
        out = pd.concat(frames, ignore_index=True)
        out.attrs.update({"library": self.path, "options": dict(self.options), "libname": text})
        return out

    def close(self):
        """Deassigns the library (a second call does nothing)."""
        self._finalizer()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else self._libref
        return f"Library({self.path!r}, {self._text!r}, {state})"


def read_dlx(path, member=None, *, keep=None, drop=None, freq=None, force=None, aggmode=None, start=None,
             end=None, **libname_options):
    """Reads a DLX library (a directory of DLX databases) through the engine.

    With ``member`` it answers that member as a DataFrame; without it, a dict of every
    member's DataFrame by member name, in the order of the listing (members in which the
    options select no series are left out, with an ``EngineWarning``). ``keep``/``drop`` are
    series names or patterns (``?`` any character, ``#`` a digit, ``*`` any run), as a list
    or one comma-separated text; ``freq`` an engine frequency (``"QTR"``, ``"WEEK.4"``) or a
    pandas alias (``"Q"``, ``"W-WED"``, ``"B"``); ``force=True`` converts every series to
    ``freq``; ``aggmode`` ``"STRICT"`` or ``"RELAXED"``; ``start``/``end`` a
    ``datetime.date``, a ``pandas.Timestamp`` or ``YYYYMMDD``. Other LIBNAME options pass by
    name. Engine errors raise ``EngineError``; its warnings are ``EngineWarning``s and its
    notes go to the ``tsdlx`` logger.
    """
    options = dict(keep=keep, drop=drop, freq=freq, force=force, aggmode=aggmode, start=start, end=end,
                   **libname_options)
    with Library(path, **options) as library:
        if member is not None:
            return library.read(member)
        return library.read_all()
