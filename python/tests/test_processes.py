"""Reads in process pools (fork, forkserver, spawn) after a read in the parent, with the
utility files in memory and on disk: every value is the member's own, the parent reads on
afterwards, and no scratch directory is left behind. Each run is a fresh interpreter with a
temporary directory of its own, so that what it leaves there can be seen."""

import os
import pathlib
import signal
import subprocess
import sys
import textwrap

import pytest

MEMBERS = 8
SERIES = 6
MONTHS = 240


def value(member, row, column):
    # Each value tells its member, row and column apart from every other one.
    return member * 100000 + row * 10 + column


@pytest.fixture(scope="module")
def members_library(tmp_path_factory, dlxdb):
    """A library of MEMBERS monthly members M0..M7 whose values say which member they are."""
    root = tmp_path_factory.mktemp("processes")
    directory = root / "library"
    directory.mkdir()
    names = [f"S{c}" for c in range(SERIES)]
    for m in range(MEMBERS):
        lines = ["date," + ",".join(names)]
        for r in range(MONTHS):
            year, month = 1990 + r // 12, r % 12 + 1
            lines.append(f"{year:04d}-{month:02d}-01," + ",".join(str(value(m, r, c)) for c in range(SERIES)))
        source = root / f"m{m}.csv"
        source.write_text("\n".join(lines) + "\n")
        meta = "series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n" + "".join(
            f"{s},Series {s},SRC,XX,,short,long,AVG\n" for s in names)
        (root / f"m{m}.meta.csv").write_text(meta)
        subprocess.run([dlxdb, "build", str(directory / f"M{m}"), "--data", str(source)], check=True,
                       capture_output=True)
    return str(directory)


# The run: a read in the parent, then 5 reads of every member in a pool, each checked against
# the values it must hold, then the parent reads again. Prints "ok" and the pool's pids.
POOL_SCRIPT = textwrap.dedent("""
    import concurrent.futures, multiprocessing, os, sys
    import tsdlx

    library, method, members, series, months = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])

    def wrong_values(m):
        frame = tsdlx.read_dlx(library, f"M{m}")
        bad = 0
        if frame.shape != (months, series):
            return os.getpid(), m, -1
        for c in range(series):
            column = frame[f"S{c}"].to_numpy()
            for r in range(months):
                if column[r] != m * 100000 + r * 10 + c:
                    bad += 1
        return os.getpid(), m, bad

    if __name__ == "__main__":
        assert wrong_values(0)[2] == 0, "the parent's first read"
        context = multiprocessing.get_context(method)
        with concurrent.futures.ProcessPoolExecutor(4, mp_context=context) as pool:
            results = list(pool.map(wrong_values, [m for _ in range(5) for m in range(members)]))
        wrong = [(m, bad) for _, m, bad in results if bad]
        assert not wrong, f"members read wrong in the pool: {wrong}"
        for m in range(members):
            assert wrong_values(m)[2] == 0, f"the parent's read of M{m} after the pool"
        print("ok", " ".join(sorted({str(pid) for pid, _, _ in results})))
""")


def fresh_run(script, args, tmp_path, memory):
    scratch = tmp_path / "tmp"
    scratch.mkdir(exist_ok=True)
    env = dict(os.environ, TMPDIR=str(scratch), TSDLX_SCRATCH_MEMORY=memory)
    (tmp_path / "run.py").write_text(script)
    done = subprocess.run([sys.executable, str(tmp_path / "run.py"), *args], env=env, capture_output=True,
                          text=True, timeout=600)
    return done, scratch


def scratch_directories(scratch):
    return sorted(p.name for p in pathlib.Path(scratch).iterdir() if p.name.startswith("tsdlx-"))


@pytest.mark.parametrize("memory", ["0", "256M"], ids=["disk", "memory"])
@pytest.mark.parametrize("method", ["fork", "forkserver", "spawn"])
def test_pool_readers_get_their_own_members(members_library, tmp_path, method, memory):
    done, scratch = fresh_run(POOL_SCRIPT, [members_library, method, str(MEMBERS), str(SERIES), str(MONTHS)],
                              tmp_path, memory)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.startswith("ok"), done.stdout + done.stderr
    assert scratch_directories(scratch) == []


KILL_SCRIPT = textwrap.dedent("""
    import os, sys
    import tsdlx
    library = sys.argv[1]
    tsdlx.read_dlx(library, "M0")
    print("ready", flush=True)
    while True:
        tsdlx.read_dlx(library, "M1")
""")


def test_a_terminated_reader_leaves_no_scratch_directory(members_library, tmp_path):
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    env = dict(os.environ, TMPDIR=str(scratch), TSDLX_SCRATCH_MEMORY="0")
    (tmp_path / "run.py").write_text(KILL_SCRIPT)
    process = subprocess.Popen([sys.executable, str(tmp_path / "run.py"), members_library], env=env,
                               stdout=subprocess.PIPE, text=True)
    try:
        assert process.stdout.readline().strip() == "ready"
        process.send_signal(signal.SIGTERM)
        assert process.wait(timeout=60) == -signal.SIGTERM
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert scratch_directories(scratch) == []


INTERRUPT_SCRIPT = textwrap.dedent("""
    import os, signal, sys
    import tsdlx
    library = sys.argv[1]
    tsdlx.read_dlx(library, "M0")
    try:
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(1000):
            pass
        print("not interrupted")
    except KeyboardInterrupt:
        frame = tsdlx.read_dlx(library, "M2")
        print("interrupted", frame.iloc[0, 0])
""")


@pytest.mark.parametrize("memory", ["0", "256M"], ids=["disk", "memory"])
def test_ctrl_c_is_still_a_keyboard_interrupt(members_library, tmp_path, memory):
    done, scratch = fresh_run(INTERRUPT_SCRIPT, [members_library], tmp_path, memory)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["interrupted", str(float(value(2, 0, 0)))]
    assert scratch_directories(scratch) == []


def test_the_next_run_removes_a_dead_process_directory(members_library, tmp_path):
    # A directory of a process that is gone (a child that has exited), with a file left in it.
    child = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True, text=True)
    dead = int(child.stdout)
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    left = scratch / f"tsdlx-scratch-{dead}-12345-0"
    left.mkdir()
    (left / "u1.tmp").write_bytes(b"x" * 100)
    # Not ours: another name, and a link named as ours to a directory whose file must stay.
    other = scratch / "tsdlx-scratch-notes"
    other.mkdir()
    target = tmp_path / "target"
    target.mkdir()
    (target / "keep.txt").write_text("keep")
    (scratch / f"tsdlx-scratch-{dead}-12346-0").symlink_to(target, target_is_directory=True)

    done, _ = fresh_run(POOL_SCRIPT, [members_library, "spawn", "1", str(SERIES), str(MONTHS)], tmp_path, "0")
    assert done.returncode == 0, done.stderr
    assert not left.exists()
    assert other.is_dir()
    assert (target / "keep.txt").read_text() == "keep"
