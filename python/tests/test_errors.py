"""Engine failures as EngineError with the host log's messages; warnings and notes through
Python's warnings and logging; where the engine module is looked for."""

import logging
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import tsdlx


@pytest.mark.parametrize("arguments, options, message", [
    (("{library}", "MONTHLY"), {"freq": "FOO"},
     "The frequency FOO is not recognised. Use ANNUAL, QTR, MONTH, WEEK, WEEK.1 to WEEK.7 or DAY."),
    (("{library}", "MONTHLY"), {"aggmode": 1}, "The option AGGMODE takes a character value, not a number."),
    (("{library}", "MONTHLY"), {"outselect": 1}, "The option OUTSELECT takes a character value, not a number."),
    (("{library}", "MONTHLY"), {"keep": "A,,B"}, "The list A,,B has an empty item between two commas."),
    (("{library}", "NOSUCH"), {}, "NOSUCH could not be opened or read."),
    (("{library}", "MONTHLY"), {"keep": "NOSUCH*"}, "has no series that pass the selection."),
    (("{library}/MONTHLY.DAT", "MONTHLY"), {}, "MONTHLY.DAT is not a directory."),
])
def test_engine_errors_carry_the_log_messages(library, arguments, options, message):
    arguments = [a.format(library=library) for a in arguments]
    with pytest.raises(tsdlx.EngineError) as caught:
        tsdlx.read_dlx(*arguments, **options)
    error = caught.value
    assert any(text.endswith(message) for text in error.errors), error.errors
    assert message in str(error)
    # The engine's error code, unsigned as the log prints it.
    assert error.code >= 0x80000000 and f"0x{error.code:08X}" in " ".join(error.messages + [str(error)])
    assert any(line.startswith("ERROR: ") for line in error.messages)
    assert tsdlx.live_blocks() == {"task": 0, "engine": 0, "work": 0}


def test_a_damaged_database_is_an_error_not_data(library, tmp_path):
    for suffix in ("DAT", "idx"):
        shutil.copy(os.path.join(library, f"QUARTER.{suffix}"), tmp_path / f"QUARTER.{suffix}")
    damaged = bytearray((tmp_path / "QUARTER.DAT").read_bytes())
    damaged[100] ^= 0xFF  # inside the values of the first series
    (tmp_path / "QUARTER.DAT").write_bytes(bytes(damaged))
    with pytest.raises(tsdlx.EngineError, match="QUARTER"):
        tsdlx.read_dlx(str(tmp_path), "QUARTER")


def test_warnings_and_notes(library, caplog):
    with caplog.at_level(logging.INFO, logger="tsdlx"):
        with pytest.warns(tsdlx.EngineWarning, match="FORCE=FREQ was given without a FREQ= option and is ignored"):
            frame = tsdlx.read_dlx(library, "ANNUAL", force=True)
    assert frame.shape == (119, 16)  # read all the same
    notes = [r.getMessage() for r in caplog.records if r.levelno == logging.INFO]
    assert any("No FREQ= option was given: the frequency ANNUAL of the first selected series is used." in n
               for n in notes)
    with pytest.warns(tsdlx.EngineWarning, match="is changed to ANNUAL") as recorded:
        tsdlx.read_dlx(library, "ANNUAL", freq="QTR", force=True)
    assert recorded[0].filename == __file__  # attributed to the caller, not to the package


def _run_python(code, env):
    environment = dict(os.environ)
    environment.update(env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=environment, timeout=60)


def test_the_module_comes_from_tsdlx_module_or_from_next_to_the_package(library, tmp_path):
    built = os.path.dirname(tsdlx.__file__)
    read = f"""
        import tsdlx
        try:
            print(tsdlx.read_dlx({library!r}, "ANNUAL").shape, tsdlx.module_path())
        except tsdlx.EngineError as error:
            print("EngineError:", error)
        """
    # A copy of the package without the engine module next to it.
    package = tmp_path / "site" / "tsdlx"
    shutil.copytree(built, package, ignore=shutil.ignore_patterns("tsdlxeng.so", "__pycache__"))
    env = {"PYTHONPATH": str(tmp_path / "site"), "TSDLX_MODULE": ""}
    missing = _run_python(read, env)
    assert "EngineError: the engine module tsdlxeng.so was not found" in missing.stdout
    assert str(package / "tsdlxeng.so") in missing.stdout and "TSDLX_MODULE" in missing.stdout

    module = tmp_path / "elsewhere" / "tsdlxeng.so"
    module.parent.mkdir()
    shutil.copy(os.path.join(built, "tsdlxeng.so"), module)
    found = _run_python(read, {**env, "TSDLX_MODULE": str(module)})
    assert found.stdout.strip() == f"(119, 16) {module}"

    not_a_module = _run_python(read, {**env, "TSDLX_MODULE": str(tmp_path / "nothing.so")})
    assert f"EngineError: the engine module {tmp_path / 'nothing.so'} cannot be loaded" in not_a_module.stdout

    shutil.copy(module, package / "tsdlxeng.so")
    beside = _run_python(read, env)
    assert beside.stdout.strip() == f"(119, 16) {package / 'tsdlxeng.so'}"
