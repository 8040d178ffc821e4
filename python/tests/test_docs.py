"""The examples of docs/python.md run as they are, and print what their comments say."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import tsdlx

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOC = ROOT / "docs" / "python.md"
SAMPLE = "build/release/examples/library"
PACKAGE = str(pathlib.Path(tsdlx.__file__).resolve().parents[1])


def examples():
    return re.findall(r"```python\n(.*?)```", DOC.read_text(), flags=re.S)


def expected_lines(code):
    """For each print call, in order, the output its comment gives (None when it gives none):
    a comment after the call, or a comment line right below it."""
    lines = code.splitlines()
    wanted = []
    for number, line in enumerate(lines):
        if not line.strip().startswith("print("):
            continue
        comment = re.search(r"\)\s+# (.*)$", line)
        if comment:
            wanted.append(comment.group(1).strip())
        elif number + 1 < len(lines) and lines[number + 1].strip().startswith("# "):
            wanted.append(lines[number + 1].strip()[2:].strip())
        else:
            wanted.append(None)
    return wanted


def test_the_document_has_its_examples():
    assert len(examples()) >= 8


@pytest.mark.parametrize("number", range(len(examples())))
def test_each_example_runs_and_prints_what_it_says(library, tmp_path, number):
    code = examples()[number]
    script = tmp_path / f"example{number}.py"
    # The examples name the sample library by its place in the build tree; the tests may have it
    # elsewhere.
    script.write_text(code.replace(SAMPLE, os.path.relpath(library, ROOT)))
    done = subprocess.run([sys.executable, str(script)], cwd=ROOT, capture_output=True, text=True, timeout=600,
                          env=dict(os.environ, PYTHONWARNINGS="ignore", PYTHONPATH=PACKAGE))
    assert done.returncode == 0, code + done.stderr
    printed = done.stdout.splitlines()
    wanted = expected_lines(code)
    assert len(printed) == len(wanted), done.stdout
    for got, want in zip(printed, wanted):
        if want is not None:
            assert got == want.replace(SAMPLE, os.path.relpath(library, ROOT))


def test_the_docstring_example_reads_quarters(library):
    import doctest

    # The example names the sample library by its place in the build tree, from the root.
    example = tsdlx.read_dlx.__doc__.replace(SAMPLE, library)
    test = doctest.DocTestParser().get_doctest(example, {"read_dlx": tsdlx.read_dlx}, "read_dlx", None, 0)
    runner = doctest.DocTestRunner()
    runner.run(test)
    assert runner.summarize(verbose=False) == doctest.TestResults(failed=0, attempted=2)
