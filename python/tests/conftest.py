"""Fixtures of the package's tests: the sample library the build makes, its source CSVs, and
small databases built for one test with the build's dlxdb."""

import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "release"


def _path(variable, default):
    value = os.environ.get(variable)
    return pathlib.Path(value) if value else default


@pytest.fixture(scope="session")
def library():
    path = _path("TSDLX_SAMPLE_LIBRARY", BUILD / "examples" / "library")
    assert (path / "MONTHLY.DAT").is_file(), f"no sample library at {path}: build the project first"
    return str(path)


@pytest.fixture(scope="session")
def data():
    return _path("TSDLX_SAMPLE_DATA", ROOT / "examples" / "data")


@pytest.fixture(scope="session")
def dlxdb():
    path = _path("TSDLX_DLXDB", BUILD / "tools" / "dlxdb" / "dlxdb")
    assert path.is_file(), f"no dlxdb at {path}"
    return str(path)


META_HEADER = "series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n"


@pytest.fixture
def build_database(tmp_path, dlxdb):
    """build_database(name, csv_text, frequency=None, meta=None) -> the library directory."""
    directory = tmp_path / "library"
    directory.mkdir()

    def build(name, csv_text, frequency=None, meta=None):
        source = tmp_path / f"{name.lower()}.csv"
        source.write_text(csv_text)
        series = csv_text.splitlines()[0].split(",")[1:]
        meta_text = meta or META_HEADER + "".join(f"{s},Series {s},SRC,XX,,short,long,AVG\n" for s in series)
        (tmp_path / f"{name.lower()}.meta.csv").write_text(meta_text)
        command = [dlxdb, "build", str(directory / name), "--data", str(source)]
        if frequency:
            command += ["--frequency", frequency]
        subprocess.run(command, check=True, capture_output=True)
        return str(directory)

    return build


def run_cli(*args, env=None):
    """python3 -m tsdlx ARGS with this interpreter; answers the completed process."""
    environment = dict(os.environ)
    environment.update(env or {})
    return subprocess.run([sys.executable, "-m", "tsdlx", *map(str, args)], capture_output=True, text=True,
                          env=environment, timeout=120)
