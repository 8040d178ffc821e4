#!/usr/bin/env python3
"""The layer check run over small trees: which includes it refuses and which it lets pass.

    check_layers_test.py PATH/TO/check_layers.py
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "scripts/check_layers.py").resolve()

# Every tree has these: a header in each of a few layers, and the folders beside the module.
BASE_FILES = {
    "host/status.h": "#pragma once\n#include <cstdint>\n",
    "text/string_kit.h": '#pragma once\n#include "host/status.h"\n',
    "engine/library_state.h": '#pragma once\n#include "text/string_kit.h"\n',
    "module/image.cpp": '#include "module/build_config.h"  // generated\n#include "engine/library_state.h"\n',
    "standin/host/pools.h": "#pragma once\n",
    "tools/tsdlx/session.h": "#pragma once\n",
}


def run_checker(extra_files):
    with tempfile.TemporaryDirectory() as directory:
        root = pathlib.Path(directory)
        for name, text in {**BASE_FILES, **extra_files}.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        result = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)
        return result.returncode, result.stdout


class layer_check(unittest.TestCase):
    def test_a_tree_that_follows_the_layers_passes(self):
        code, output = run_checker({})
        self.assertEqual(code, 0, output)

    def test_refused_includes(self):
        cases = [
            # (file, its text, what the report must name)
            ("text/probe.cpp", '#include "standin/host/pools.h"\n', "standin is not a module layer"),
            ("text/probe.cpp", "#include <standin/host/pools.h>\n", "standin is not a module layer"),
            ("engine/probe.h", '#include "tools/tsdlx/session.h"\n', "tools is not a module layer"),
            ("host/probe.h", '#include "text/string_kit.h"\n', "host may not include text"),
            ("host/probe.h", "#include <engine/library_state.h>\n", "host may not include engine"),
            ("text/nested/probe.cpp", '#include "engine/library_state.h"\n', "text may not include engine"),
            ("text/probe.cpp", '#include "../standin/host/pools.h"\n', "leaves the layers"),
            ("text/probe.cpp", '#include "pools.h"\n', "is not a module layer"),
            ("text/probe.cpp", '  #  include   "standin/host/pools.h"\n', "standin is not a module layer"),
        ]
        for name, text, reason in cases:
            with self.subTest(file=name, text=text.strip()):
                code, output = run_checker({name: text})
                self.assertEqual(code, 1, output)
                self.assertIn(name, output)
                self.assertIn(reason, output)

    def test_system_headers_and_lower_layers_pass(self):
        code, output = run_checker({
            "text/probe.cpp": "#include <cstring>\n#include <sys/types.h>\n#include \"host/status.h\"\n",
            "engine/probe.cpp": '#include "engine/library_state.h"\n#include "host/status.h"\n',
        })
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
