#!/usr/bin/env python3
"""Checks the module's includes against its layers.

Each folder of the module is a layer; a file may include headers of its own layer and of the
layers below it, never of a layer above. The order is written down in docs/architecture.md;
this table is the same order. Prints each include that runs upward and exits 1 when there is
one, 0 when the includes follow the order.

    scripts/check_layers.py [REPOSITORY]
"""
import pathlib
import re
import sys

# Bottom to top. A layer may include the layers listed for it (and itself).
MAY_INCLUDE = {
    "host": set(),
    "text": {"host"},
    "engine": {"host", "text"},
    "interval": {"host", "text", "engine"},
    "dlx": {"host", "text", "engine"},
    "member": {"host", "text", "engine", "interval", "dlx"},
    "library": {"host", "text", "engine", "interval", "dlx", "member"},
    "shell": {"host", "text", "engine"},
    "module": {"host", "text", "engine", "interval", "dlx", "member", "library", "shell"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def upward_includes(root):
    for layer, allowed in MAY_INCLUDE.items():
        for path in sorted((root / layer).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                target = included.split("/")[0]
                if "/" not in included or target not in MAY_INCLUDE:
                    continue  # a header of the build (generated) or of the standard library
                if target != layer and target not in allowed:
                    yield f"{path.relative_to(root)}: includes {included} ({layer} may not include {target})"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = list(upward_includes(root))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) run against the layer order (docs/architecture.md)")
        return 1
    print("includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
