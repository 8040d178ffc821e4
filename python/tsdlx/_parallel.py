"""Whole-library reads in worker processes. The DLX API holds one database per process and
the engine one session, so members are read in parallel by processes, each with an engine of
its own. A worker reads a member exactly as the parent would, recording its warnings and
notes; the parent replays them in the order of the listing, so that a parallel read gives what
the sequential one gives, frames, attrs, warnings and errors alike."""

from __future__ import annotations

import concurrent.futures
import logging
import multiprocessing
import warnings

from . import _session
from ._errors import EngineWarning


def start_method() -> str:
    """forkserver where the platform has it, else spawn: workers never inherit a forked copy of
    the parent's engine."""
    return "forkserver" if "forkserver" in multiprocessing.get_all_start_methods() else "spawn"


class _Recorder(logging.Handler):
    def __init__(self, events):
        super().__init__(logging.DEBUG)
        self.events = events

    def emit(self, record):
        self.events.append(("log", record.levelno, record.getMessage()))


def read_member_task(path, options, name, columns, index):
    """In a worker: (frame or None, error or None, events) of one member, the events being its
    warnings and log records in order."""
    from ._reader import Library

    _session.module_path()  # the engine started, its start-up notes left to this process
    events = []
    recorder = _Recorder(events)
    _session.logger.addHandler(recorder)
    level = _session.logger.level
    _session.logger.setLevel(logging.DEBUG)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("always")
            warnings.showwarning = lambda message, category, *rest: events.append(
                ("warning", category.__name__, str(message)))
            try:
                with Library(path, **options) as library:
                    return library._read_or_skip(name, columns, index), None, events
            except Exception as error:  # raised in the parent, after the member's messages
                return None, error, events
    finally:
        _session.logger.removeHandler(recorder)
        _session.logger.setLevel(level)


def _replay(events):
    for kind, what, text in events:
        if kind == "warning":
            if what == EngineWarning.__name__:
                _session.warn(text)
            else:
                warnings.warn(text, stacklevel=_session._outside_frame_level())
        else:
            _session.logger.log(what, "%s", text)


def read_members(path, options, names, columns, index, workers):
    """Every member of ``names`` read in ``workers`` processes, as a dict in that order."""
    frames = {}
    context = multiprocessing.get_context(start_method())
    with concurrent.futures.ProcessPoolExecutor(min(workers, max(len(names), 1)), mp_context=context) as pool:
        futures = [pool.submit(read_member_task, path, options, name, columns, index) for name in names]
        try:
            for name, future in zip(names, futures):
                frame, error, events = future.result()
                _replay(events)
                if error is not None:
                    raise error
                if frame is not None:
                    frames[name] = frame
        except BaseException:
            for future in futures:
                future.cancel()
            raise
    return frames
