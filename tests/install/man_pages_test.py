"""The manual pages against the programs: each page has the sections a manual page has, is
roff that man renders without warnings, names the project's version, and lists in OPTIONS
exactly the long options that the program's --help lists (and its synopsis names only those).

    man_pages_test.py MAN_DIR VERSION TSDLX DLXDB
"""

import os
import re
import shutil
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"]
LONG_OPTION = re.compile(r"(?<![\w-])--([a-z][a-z0-9-]*)")


def sections(page):
    """Section name -> its roff text."""
    parts = {}
    current = None
    for line in page.splitlines():
        heading = re.match(r'^\.SH\s+"?([^"]+?)"?\s*$', line)
        if heading:
            current = heading.group(1)
            parts[current] = []
        elif current:
            parts[current].append(line)
    return {name: "\n".join(lines) for name, lines in parts.items()}


def roff_options(text):
    """The long options a piece of roff names (\\-\\-name, or --name)."""
    return set(LONG_OPTION.findall(text.replace("\\-", "-").replace("\\fB", "").replace("\\fR", "")))


def check(man_dir, version, program, name):
    problems = []
    with open(os.path.join(man_dir, name + ".1"), encoding="utf-8") as f:
        page = f.read()
    title = re.search(r"^\.TH\s+" + name.upper() + r"\s+1\s.*$", page, re.M)
    if not title:
        problems.append(f"{name}.1: no .TH {name.upper()} 1 line")
    elif f"tsdlx {version}" not in title.group(0):
        problems.append(f"{name}.1: the title line does not name version {version}: {title.group(0)}")
    found = sections(page)
    order = [s for s in found if s in SECTIONS]
    for section in SECTIONS:
        if section not in found:
            problems.append(f"{name}.1: no {section} section")
    if order != [s for s in SECTIONS if s in found]:
        problems.append(f"{name}.1: sections out of order: {order}")

    helped = subprocess.run([program, "--help"], capture_output=True, text=True, check=False)
    if helped.returncode != 0:
        problems.append(f"{name} --help exited {helped.returncode}")
    in_help = set(LONG_OPTION.findall(helped.stdout))
    in_options = roff_options(found.get("OPTIONS", ""))
    in_synopsis = roff_options(found.get("SYNOPSIS", ""))
    if in_help != in_options:
        problems.append(f"{name}: --help and the manual's OPTIONS differ: only in --help "
                        f"{sorted(in_help - in_options)}, only in the manual {sorted(in_options - in_help)}")
    if not in_synopsis <= in_help:
        problems.append(f"{name}: the synopsis names options --help does not: {sorted(in_synopsis - in_help)}")

    if shutil.which("man"):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        rendered = subprocess.run(["man", "--warnings", "-l", os.path.join(man_dir, name + ".1")],
                                  capture_output=True, text=True, env=env, check=False)
        if rendered.returncode != 0 or rendered.stderr.strip():
            problems.append(f"{name}.1: man reports: {rendered.stderr.strip()} (exit {rendered.returncode})")
        elif "OPTIONS" not in rendered.stdout:
            problems.append(f"{name}.1: rendered page lacks OPTIONS")
    return problems


def main():
    man_dir, version, tsdlx, dlxdb = sys.argv[1:5]
    problems = check(man_dir, version, tsdlx, "tsdlx") + check(man_dir, version, dlxdb, "dlxdb")
    for problem in problems:
        print("FAIL:", problem)
    if not problems:
        print("the manual pages match the programs' --help")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
