"""Whole-library reads in worker processes. The DLX API holds one database per process and
the engine one session, so members are read in parallel by processes, each with an engine of
its own. A worker reads a member exactly as the parent would, recording its warnings and
notes; the parent replays them in the order of the listing, so that a parallel read gives what
the sequential one gives, frames, attrs, warnings and errors alike."""

from __future__ import annotations

import atexit
import concurrent.futures
import concurrent.futures.process
import logging
import multiprocessing
import os
import warnings
from multiprocessing import resource_tracker, shared_memory

import numpy as np
import pandas as pd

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


class _SharedFrame:
    """A data frame on its way from a worker: its values in a shared memory block (one
    float64 row per series), everything else pickled. Sending the values through the pool's
    pipe would cost the parent a copy in and out of a pickle per member, serially."""

    def __init__(self, frame):
        values = frame.to_numpy().T  # (series x observations): the layout of the engine's read
        self.shape = values.shape
        self.index = frame.index
        self.columns = frame.columns
        self.attrs = frame.attrs
        self.memory = shared_memory.SharedMemory(create=True, size=values.nbytes)
        np.ndarray(self.shape, dtype=np.float64, buffer=self.memory.buf)[...] = values
        # The parent owns the block from now on: it unlinks it once it has taken the values.
        resource_tracker.unregister(self.memory._name, "shared_memory")
        self.name = self.memory.name
        self.memory.close()

    def __getstate__(self):
        return {key: value for key, value in self.__dict__.items() if key != "memory"}

    def take(self):
        """The frame, in this process's memory; the shared block is released."""
        memory = shared_memory.SharedMemory(name=self.name)
        try:
            block = np.array(np.ndarray(self.shape, dtype=np.float64, buffer=memory.buf))
        finally:
            memory.close()
            memory.unlink()
        frame = pd.DataFrame(block.T, index=self.index, columns=self.columns, copy=False)
        frame.attrs = self.attrs
        return frame

    def release(self):
        try:
            memory = shared_memory.SharedMemory(name=self.name)
            memory.close()
            memory.unlink()
        except FileNotFoundError:
            pass


def _sendable(frame):
    # A POSIX shared block outlives the worker's handle until the parent unlinks it; elsewhere
    # it would vanish with the worker's handle, so the frame goes through the pipe whole.
    if os.name != "posix" or frame is None or frame.size == 0 or not (frame.dtypes == np.float64).all():
        return frame
    return _SharedFrame(frame)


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
                    return _sendable(library._read_or_skip(name, columns, index)), None, events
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


_pools = {}  # worker count -> the pool, kept for the next read (each worker keeps its engine)


def _pool(workers):
    pool = _pools.get(workers)
    if pool is None:
        context = multiprocessing.get_context(start_method())
        if context.get_start_method() == "forkserver":
            # The server imports the package (and pandas) once; each worker is forked from it
            # before any engine is started, and starts its own.
            context.set_forkserver_preload(["tsdlx"])
        pool = _pools[workers] = concurrent.futures.ProcessPoolExecutor(workers, mp_context=context)
        if len(_pools) == 1:
            atexit.register(shutdown_pools)
    return pool


def shutdown_pools():
    """Ends the worker processes (at exit, or by hand); the next parallel read starts new ones."""
    while _pools:
        _pools.popitem()[1].shutdown(wait=True, cancel_futures=True)


def read_members(path, options, names, columns, index, workers):
    """Every member of ``names`` read in ``workers`` processes, as a dict in that order."""
    frames = {}
    pool = _pool(workers)
    futures = [pool.submit(read_member_task, path, options, name, columns, index) for name in names]
    try:
        for name, future in zip(names, futures):
            frame, error, events = future.result()
            if isinstance(frame, _SharedFrame):
                frame = frame.take()
            _replay(events)
            if error is not None:
                raise error
            if frame is not None:
                frames[name] = frame
    except concurrent.futures.process.BrokenProcessPool:
        _pools.pop(workers, None)  # a worker died: the next read starts a new pool
        raise
    except BaseException:
        for future in futures:
            future.cancel()
        # The blocks of members read but not taken are released.
        for future in futures:
            if not future.cancelled():
                try:
                    sent = future.result()[0]
                except BaseException:
                    continue
                if isinstance(sent, _SharedFrame):
                    sent.release()
        raise
    return frames
