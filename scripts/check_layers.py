#!/usr/bin/env python3
"""Checks the module's includes against its layers.

Each folder of the module is a layer; a file may include headers of its own layer and of the
layers below it, never of a layer above, and nothing of the repository that is not a module
layer (the stand-ins, the tools, the tests): the module is built and loaded on its own. The
order is written down in docs/architecture.md; this table is the same order. Prints each
include that breaks the rules and exits 1 when there is one, 0 when the includes follow them.

A quoted include must name a header of a layer, "layer/file.h"; a header the build generates
into a layer's name (module/build_config.h) counts as that layer's. An include in angle
brackets is a system or standard header, unless its first folder is a folder of the
repository: then it is held to the same rules as a quoted one.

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
SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def include_problem(layer, delimiter, included, top_folders):
    """Why `layer` may not include `included`, or None when it may."""
    parts = included.split("/")
    if delimiter == "<" and parts[0] not in top_folders and parts[0] not in MAY_INCLUDE:
        return None  # a system or standard header
    if ".." in parts or "\\" in included:
        return "a path that leaves the layers"
    if len(parts) < 2 or parts[0] not in MAY_INCLUDE:
        return f"{parts[0] if len(parts) > 1 else included} is not a module layer"
    target = parts[0]
    if target != layer and target not in MAY_INCLUDE[layer]:
        return f"{layer} may not include {target}"
    return None


def layer_problems(root):
    top_folders = {p.name for p in root.iterdir() if p.is_dir()}
    for layer in MAY_INCLUDE:
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for delimiter, included in INCLUDE.findall(text):
                problem = include_problem(layer, delimiter, included, top_folders)
                if problem:
                    yield f"{path.relative_to(root).as_posix()}: includes {included} ({problem})"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = list(layer_problems(root))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the layer rules (docs/architecture.md)")
        return 1
    print("includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
