"""The native read's block and threads: a member's values are written once, into the block the
frame then holds without a copy; a read cut short keeps exactly the rows it read; and while the
engine works, other Python threads run (the interpreter lock is released), without two threads
ever driving the engine at once."""

import os
import sys
import threading

import numpy as np
import pandas as pd
import pytest

import tsdlx
from tsdlx import _frames, _session


def native_read(library, member, limit=-1):
    """What the native read hands the package for one member, and the member's frame."""
    with tsdlx.Library(library) as lib:
        result, _ = lib._read(member)
        if limit >= 0:
            cut = _session.call(lambda session: session.read(lib._libref, os.fsencode(member), limit))
        else:
            cut = None
    frame, _ = _frames.member_frame(result, member)
    return result, frame, cut


@pytest.mark.parametrize("member", ["MONTHLY", "WEEKLY", "BUSINESS"])
def test_the_frame_holds_the_native_block_itself(library, member):
    result, frame, _ = native_read(library, member)
    numeric = result["numeric"]
    # One block, series after series (its rows are the variables, DATE first).
    assert numeric.dtype == np.float64 and numeric.flags.c_contiguous
    assert numeric.shape == (len(result["numeric_names"]), result["observations"])
    # The frame's one block is that memory: no copy was made to build the frame.
    assert len(frame._mgr.blocks) == 1
    values = frame.to_numpy(copy=False)
    assert np.shares_memory(values, numeric)
    assert values.flags.f_contiguous
    np.testing.assert_array_equal(values, numeric[1:].T)
    # And the frame is what read_dlx answers.
    pd.testing.assert_frame_equal(frame, tsdlx.read_dlx(library, member), check_exact=True)


def test_a_read_cut_short_keeps_exactly_the_rows_it_read(library):
    # The block is sized for the observations the member announces; a read that stops early
    # trims it in place, column by column, so each column must still hold its own values.
    whole, _, _ = native_read(library, "MONTHLY")
    rows = whole["observations"]
    for limit in (0, 1, 7, rows - 1, rows, rows + 10):
        _, _, cut = native_read(library, "MONTHLY", limit)
        kept = min(limit, rows)
        assert cut["observations"] == kept
        assert cut["numeric"].shape == (whole["numeric"].shape[0], kept)
        np.testing.assert_array_equal(cut["numeric"], whole["numeric"][:, :kept])


def test_missing_values_are_ordinary_nans(library):
    # The host's missing values carry a payload; the block holds the plain quiet NaN.
    frame = tsdlx.read_dlx(library, "MONTHLY")
    values = frame.to_numpy()
    missing = np.isnan(values)
    assert missing.any()
    bits = values.view(np.uint64)[missing]
    assert set(bits.tolist()) == {np.array(np.nan).view(np.uint64).item()}


@pytest.fixture(scope="module")
def wide_member(tmp_path_factory, dlxdb):
    """A member wide enough that its read takes a while: 1,500 monthly series of 900 months."""
    import subprocess

    directory = tmp_path_factory.mktemp("wide")
    rng = np.random.default_rng(5)
    months, series = 900, 1500
    dates = pd.period_range("1950-01", periods=months, freq="M").start_time
    frame = pd.DataFrame(np.round(rng.normal(100, 10, (months, series)), 2), index=pd.Index(dates, name="date"),
                         columns=[f"W{i:04d}" for i in range(series)])
    frame.to_csv(directory / "wide.csv", date_format="%Y-%m-%d")
    with open(directory / "wide.meta.csv", "w") as meta:
        meta.write("series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n")
        meta.writelines(f"{name},Series {name},SRC,XX,,short,long,AVG\n" for name in frame.columns)
    library = directory / "library"
    library.mkdir()
    subprocess.run([dlxdb, "build", str(library / "WIDE"), "--data", str(directory / "wide.csv")], check=True,
                   capture_output=True)
    return str(library), frame


def test_another_thread_runs_while_the_engine_reads(wide_member):
    # With a switch interval far longer than the test, a thread waiting for the interpreter
    # lock gets it only when the running thread lets it go: during a native call that releases
    # it, or when the main thread next blocks (here: the join, after the reads). So the waiting
    # thread runs before the reads end exactly when a read releases the lock. The reads are the
    # native reads alone: numpy lets the lock go in its own long loops, which the frame makes.
    library, source = wide_member
    tsdlx.read_dlx(library, "WIDE")  # the engine started, the files in the page cache
    order = []
    go = threading.Event()

    def other():
        go.wait()
        order.append("other thread")

    thread = threading.Thread(target=other)
    interval = sys.getswitchinterval()
    with tsdlx.Library(library) as lib:
        sys.setswitchinterval(1000.0)
        try:
            thread.start()
            go.set()  # from here on the other thread only waits for the interpreter lock
            for _ in range(20):
                result, _ = lib._read("WIDE")
                if order:
                    break
            order.append("reads done")
        finally:
            sys.setswitchinterval(interval)
            thread.join()
    assert order == ["other thread", "reads done"]
    np.testing.assert_array_equal(result["numeric"][1:].T, source.to_numpy())


def test_threads_reading_at_once_each_get_their_member(library, wide_member):
    # Reads from several threads: each thread's frames are those of a read alone, through the
    # package's lock and through the native session's own (the native reads called directly).
    wide_library, _ = wide_member
    expected = {member: tsdlx.read_dlx(library, member) for member in ("MONTHLY", "QUARTER", "WEEKLY")}
    expected_wide = tsdlx.read_dlx(wide_library, "WIDE")
    session = _session._native_session()
    libref = session.assign(os.fsencode(library), "")
    failures = []

    def reader(member):
        try:
            for _ in range(3):
                pd.testing.assert_frame_equal(tsdlx.read_dlx(library, member), expected[member], check_exact=True)
                result = session.read(libref, os.fsencode(member), -1)
                frame, _ = _frames.member_frame(result, member)
                pd.testing.assert_frame_equal(frame, expected[member], check_exact=True, check_freq=False)
        except Exception as error:  # reported by the main thread
            failures.append((member, error))

    def wide_reader():
        try:
            pd.testing.assert_frame_equal(tsdlx.read_dlx(wide_library, "WIDE"), expected_wide, check_exact=True)
        except Exception as error:
            failures.append(("WIDE", error))

    threads = [threading.Thread(target=reader, args=(member,)) for member in expected]
    threads.append(threading.Thread(target=wide_reader))
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        session.deassign(libref)
        _session.call(lambda s: None)  # hands on the log the direct reads left
    assert failures == []


def test_a_kept_block_is_reused_only_once_its_frame_is_gone(wide_member):
    # A wide member's block (10.8 MB) is kept when its frame goes, for the next read of its
    # size. A block still held by a frame, or by a view of it, is never handed to another read.
    library, source = wide_member
    expected = source.to_numpy()

    def start(frame):
        return frame.to_numpy(copy=False).__array_interface__["data"][0]

    first = tsdlx.read_dlx(library, "WIDE")
    second = tsdlx.read_dlx(library, "WIDE")
    assert not np.shares_memory(first.to_numpy(copy=False), second.to_numpy(copy=False))
    view = second["W0007"].to_numpy(copy=False)  # outlives its frame, and holds its block
    del second
    freed = start(first)
    del first
    third = tsdlx.read_dlx(library, "WIDE")
    assert start(third) == freed  # the block of the frame that went, pages and all
    assert not np.shares_memory(third.to_numpy(copy=False), view)
    np.testing.assert_array_equal(third.to_numpy(), expected)
    np.testing.assert_array_equal(view, expected[:, 7])
    # A read cut short takes a block of another size: the kept one is given back, and the
    # frames are what they were.
    cut = tsdlx.read_dlx(library, "WIDE", nrows=300)
    np.testing.assert_array_equal(cut.to_numpy(), expected[:300])
    np.testing.assert_array_equal(third.to_numpy(), expected)
    np.testing.assert_array_equal(view, expected[:, 7])
