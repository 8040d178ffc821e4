"""read_dlx and Library: DLX libraries into pandas through the engine."""

from __future__ import annotations

import collections
import os
import threading
import weakref
from typing import Any, Iterator, Literal, Sequence, Union, overload

import pandas as pd

from . import _native, _session
from ._errors import EngineError, LibraryNotFoundError, MemberNotFoundError
from ._frames import INDEX_KINDS, member_frame, member_stamps
from ._options import libname_options

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
IndexKind = Literal["period", "timestamp"]

_MAX_MEMBER_NAME = 32
# Open failures that say a member has nothing the options select: a database without series,
# or none of whose series pass the selection. A whole-library read leaves such members out.
_NOTHING_SELECTED = (0x80403809, 0x8041F828)
# The open failure of a member whose database is not there.
_NO_SUCH_MEMBER = 0x80403808
# The assignment failure of a library path that is not a directory.
_NOT_A_DIRECTORY = 0x80403806


def member_name(member: str) -> str:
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


def _check_read_arguments(columns, nrows, chunksize, index):
    if index not in INDEX_KINDS:
        raise ValueError(f"index= is 'period' or 'timestamp', not {index!r}")
    for name, value in (("nrows", nrows), ("chunksize", chunksize)):
        if value is not None and (isinstance(value, bool) or not isinstance(value, int) or value < (0 if name == "nrows" else 1)):
            raise ValueError(f"{name}= takes a count of observations{' of at least 1' if name == 'chunksize' else ''}, "
                             f"not {value!r}")
    if columns is not None:
        if isinstance(columns, str) or not all(isinstance(c, str) for c in columns):
            raise TypeError("columns= takes a list of series names")
        columns = [c.strip().upper() for c in columns]
        if len(set(columns)) != len(columns):
            raise ValueError("columns= names a series twice")
    return columns


def _selected(frame, columns, member):
    """The frame with exactly ``columns`` in that order; ValueError names any it lacks."""
    if columns is None:
        return frame
    missing = [c for c in columns if c not in frame.columns]
    if missing:
        raise ValueError(f"the member {member} has no series {', '.join(missing)}"
                         f" (it has {', '.join(map(str, frame.columns))})")
    selected = frame[columns]
    selected.attrs = dict(frame.attrs)
    selected.attrs["labels"] = {c: frame.attrs["labels"][c] for c in columns}
    return selected


class _ChunkStream:
    """The chunks of one member as the engine reads them, handed over one at a time from a
    reading thread: the native read runs without the interpreter lock and waits while a chunk
    is not yet taken, so memory holds one chunk at a time. When another engine call comes
    while the stream is under way, the stream stops waiting and keeps what is left to be
    taken, so that no call waits for a consumer that cannot go on."""

    def __init__(self, libref, name, limit, chunksize):
        self._ready = threading.Condition()
        self._chunks = collections.deque()
        self._done = False
        self._stopped = False
        self._outcome = None
        self._thread = threading.Thread(target=self._read, args=(libref, name, limit, chunksize),
                                        name=f"tsdlx-chunks-{name}", daemon=True)
        self._thread.start()

    def _on_chunk(self, result):
        try:
            with self._ready:
                if self._stopped:
                    return
                self._chunks.append(result)
                self._ready.notify_all()
                while self._chunks and not self._stopped and not _session.others_waiting():
                    self._ready.wait(0.05)
        except BaseException:  # nothing may escape into the native read
            pass

    def _read(self, libref, name, limit, chunksize):
        outcome = _session.run(lambda session: session.read_chunks(libref, os.fsencode(name), limit, chunksize,
                                                                   self._on_chunk))
        with self._ready:
            self._outcome = outcome
            self._done = True
            self._ready.notify_all()

    def __iter__(self):
        return self

    def __next__(self):
        with self._ready:
            while not self._chunks and not self._done:
                self._ready.wait()
            if self._chunks:
                result = self._chunks.popleft()
                self._ready.notify_all()
                return result
        self._thread.join()
        raise StopIteration

    def outcome(self):
        self._thread.join()
        return self._outcome

    def stop(self):
        with self._ready:
            self._stopped = True
            self._chunks.clear()
            self._ready.notify_all()


class Library:
    """A directory of DLX databases assigned as a library with LIBNAME options.

    ``options`` are those of ``read_dlx`` (``keep``, ``drop``, ``freq``, ``force``,
    ``aggmode``, ``start``, ``end``) and any other LIBNAME option by name
    (``keepsource=["BEA"]``, ``outselect=True``); any other keyword is a TypeError. The
    assignment is checked at once: options the engine refuses raise ``EngineError``, a
    directory that does not exist ``LibraryNotFoundError`` (an ``EngineError`` and a
    ``FileNotFoundError``). Use it as a context manager, or call ``close()``, to deassign it.

    A library is also a mapping of its members: ``len(lib)``, ``list(lib)`` (the member
    names), ``"MONTHLY" in lib`` and ``lib["MONTHLY"]`` (``lib.read("MONTHLY")``; a missing
    member raises ``MemberNotFoundError``, a ``KeyError``).

    Every member is opened from the options as they were assigned (a frequency lowered by
    FORCE=FREQ, or a START= or END= dropped, holds for that member only), so members read
    the same in whatever order they are read.
    """

    def __init__(self, path: PathLike, **options: Any) -> None:
        self.path = os.fsdecode(os.fspath(path))
        if "\0" in self.path:
            raise ValueError("embedded null byte in the library path")  # as os functions refuse it
        self._text, self.options = libname_options(**options)
        # The path and member names go to the engine as the file system's bytes.
        directory = os.fsencode(self.path)

        def error_type(failure, lines):
            if (failure.args[1] & 0xFFFFFFFF) == _NOT_A_DIRECTORY and not os.path.exists(directory):
                return lambda *args: LibraryNotFoundError(*args, path=self.path)
            return None

        self._libref = _session.call(lambda session: session.assign(directory, self._text), error_type=error_type)
        self._finalizer = weakref.finalize(self, _deassign, self._libref)

    @property
    def libname_options(self) -> str:
        """The options as written in the LIBNAME statement the host passes the engine."""
        return self._text

    @property
    def closed(self) -> bool:
        return not self._finalizer.alive

    def _check_open(self):
        if self.closed:
            raise ValueError("the library is closed")

    def members(self) -> list[str]:
        """The member names, in the order of the engine's listing."""
        self._check_open()
        return _session.call(lambda session: list(session.members(self._libref)))

    @staticmethod
    def _member_error(failure, lines):
        return MemberNotFoundError if (failure.args[1] & 0xFFFFFFFF) == _NO_SUCH_MEMBER else None

    def _read(self, name, libref=None, limit=-1):
        log = []
        libref = libref or self._libref
        return _session.call(lambda session: session.read(libref, os.fsencode(name), limit), log=log,
                             error_type=self._member_error), log

    def _frame(self, result, name, columns, index):
        frame, freq = member_frame(result, name, index)
        frame.attrs.update({"member": name, "library": self.path, "freq": freq,
                            "options": dict(self.options), "libname": self._text})
        frame.attrs.update(member_stamps(result))
        return _selected(frame, columns, name)

    def read(self, member: str, *, columns: Sequence[str] | None = None, nrows: int | None = None,
             chunksize: int | None = None, index: IndexKind = "period"):
        """One member as a DataFrame: a PeriodIndex named DATE of the member's frequency (with
        ``index="timestamp"`` a DatetimeIndex of the periods' first days, its freq set), one
        float64 column per series (NaN where a value is missing). ``columns`` picks exactly
        those series in that order (ValueError for a name the member lacks), ``nrows`` reads
        the first observations only, and ``chunksize=N`` answers an iterator of frames of N
        observations whose concatenation is the member. ``attrs`` holds the series labels
        (``labels``), the pandas frequency (``freq``), the member's ``label``, ``created`` and
        ``modified`` stamps, the options (``options``, and ``libname`` as written for the
        engine), the member and the library path."""
        self._check_open()
        columns = _check_read_arguments(columns, nrows, chunksize, index)
        name = member_name(member)
        limit = -1 if nrows is None else nrows
        if chunksize is not None:
            return self._chunks(name, limit, chunksize, columns, index)
        result, _ = self._read(name, limit=limit)
        return self._frame(result, name, columns, index)

    def _chunks(self, name, limit, chunksize, columns, index) -> Iterator[pd.DataFrame]:
        stream = _ChunkStream(self._libref, name, limit, chunksize)
        try:
            for result in stream:
                yield self._frame(result, name, columns, index)
        finally:
            stream.stop()
        # Every chunk is taken: the messages of the read, and its failure if it failed.
        _session.report(*stream.outcome(), error_type=None if stream.outcome()[1] is None else
                        self._member_error(stream.outcome()[1], []))

    def _read_or_skip(self, name, columns=None, index="period"):
        """The member's frame, or None with an EngineWarning when the options select none of
        its series."""
        try:
            return self.read(name, columns=columns, index=index)
        except EngineError as error:
            if error.code not in _NOTHING_SELECTED or error.faults:
                raise
            _session.warn(f"the member {name} is left out: " + " ".join(error.errors or [error.what]))
            return None

    def read_all(self, *, columns: Sequence[str] | None = None, index: IndexKind = "period",
                 workers: int | None = None) -> dict[str, pd.DataFrame]:
        """Every member as a dict of DataFrames by member name, in the order of the listing.
        A member in which the options select no series is left out, with an EngineWarning.
        ``workers=N`` reads the members in N worker processes (forkserver, else spawn) and
        answers exactly what the reading in this process answers, warnings included."""
        self._check_open()
        _check_read_arguments(columns, None, None, index)
        names = self.members()
        if workers is not None:
            if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
                raise ValueError(f"workers= takes a count of at least 1, not {workers!r}")
            from ._parallel import read_members
            return read_members(self.path, self.options, names, columns, index, workers)
        frames = {}
        for name in names:
            frame = self._read_or_skip(name, columns, index)
            if frame is not None:
                frames[name] = frame
        return frames

    def series(self, member: str | None = None) -> pd.DataFrame:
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
                    if member is not None or error.code not in _NOTHING_SELECTED or error.faults:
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

    def close(self) -> None:
        """Deassigns the library (a second call does nothing)."""
        self._finalizer()

    def __enter__(self) -> "Library":
        return self

    def __exit__(self, *exc: object) -> bool:
        self.close()
        return False

    def __len__(self) -> int:
        return len(self.members())

    def __iter__(self) -> Iterator[str]:
        return iter(self.members())

    def __contains__(self, member: object) -> bool:
        if not isinstance(member, str):
            return False
        try:
            name = member_name(member)
        except ValueError:
            return False
        return name in self.members()

    def __getitem__(self, member: str) -> pd.DataFrame:
        return self.read(member)

    def __repr__(self) -> str:
        state = "closed" if self.closed else self._libref
        return f"Library({self.path!r}, {self._text!r}, {state})"


def read_dlx(path: PathLike, member: str | None = None, *, keep: Any = None, drop: Any = None, freq: str | None = None,
             force: bool | str | None = None, aggmode: str | None = None, start: Any = None, end: Any = None,
             columns: Sequence[str] | None = None, nrows: int | None = None, chunksize: int | None = None,
             index: IndexKind = "period", workers: int | None = None, **libname_options: Any):
    """Reads a DLX library (a directory of DLX databases) through the engine.

    With ``member`` it answers that member as a DataFrame; without it, a dict of every
    member's DataFrame by member name, in the order of the listing (members in which the
    options select no series are left out, with an ``EngineWarning``).

    Options: ``keep``/``drop`` are series names or patterns (``?`` any character, ``#`` a
    digit, ``*`` any run), as a list or one comma-separated text; ``freq`` an engine
    frequency (``"QTR"``, ``"WEEK.4"``) or a pandas alias (``"Q"``, ``"W"`` = ``"W-SUN"``,
    ``"B"``); ``aggmode`` ``"STRICT"`` or ``"RELAXED"``; ``start``/``end`` a
    ``datetime.date``, a ``pandas.Timestamp`` or ``YYYYMMDD``. Other LIBNAME options pass by
    name; a keyword that is none of them is a TypeError.

    ``force=True`` with ``freq`` gives that frequency whenever the engine can convert to it:
    without a ``start`` the package supplies START=19000101 (before any DLX data; the engine
    drops it with a note), so the engine converts every series to ``freq`` instead of taking
    the frequency of the series that starts earliest. A frequency higher than a series'
    own stays the series' (the engine lowers it, with a warning).

    Selection and size: ``columns`` exactly those series in that order (ValueError for an
    unknown one); ``nrows`` the first observations; ``chunksize=N`` (with ``member``) an
    iterator of frames of N observations whose concatenation is the member. ``index`` is
    ``"period"`` (a PeriodIndex, the default) or ``"timestamp"`` (a DatetimeIndex of the
    periods' first days with its freq set). ``workers=N`` reads the members of a whole
    library in N worker processes, answering what the sequential read answers.

    Engine errors raise ``EngineError`` (a missing directory ``LibraryNotFoundError``, also a
    ``FileNotFoundError``; a missing member ``MemberNotFoundError``, also a ``KeyError``); its
    warnings are ``EngineWarning``s and its notes go to the ``tsdlx`` logger.

    >>> quarters = read_dlx("build/release/examples/library", "MONTHLY", freq="Q", force=True,
    ...                     columns=["AIRPASS"])
    >>> quarters.index.freqstr, str(quarters.index[0]), quarters["AIRPASS"].iloc[0]
    ('Q-DEC', '1949Q1', 362.0)
    """
    options = dict(keep=keep, drop=drop, freq=freq, force=force, aggmode=aggmode, start=start, end=end,
                   **libname_options)
    if member is None and (chunksize is not None or nrows is not None):
        raise TypeError("chunksize= and nrows= read one member: name it")
    library = Library(path, **options)
    if member is not None:
        try:
            result = library.read(member, columns=columns, nrows=nrows, chunksize=chunksize, index=index)
        except BaseException:
            library.close()
            raise
        if chunksize is None:
            library.close()
            return result
        return _closing(result, library)
    with library:
        return library.read_all(columns=columns, index=index, workers=workers)


def _closing(chunks, library):
    """The chunks, deassigning the library when they are done or dropped."""
    try:
        yield from chunks
    finally:
        chunks.close()
        library.close()
