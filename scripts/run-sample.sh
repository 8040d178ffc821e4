#!/usr/bin/env bash
# Sets up this machine, builds the engine and the sample library, and runs the main job:
# the host stand-in loads the engine module and reports what it finds, then reads the
# bundled sample library.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
TSDLX_WINDOWS_PASS=0
source scripts/setup.sh
tsdlx_setup
cmake -S "$root" -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release
build/release/tools/tsdlxhost/tsdlxhost info build/release/tsdlxeng.so
if [ -x build/release/tools/tsdlxhost/tsdlxhost ] && [ -d build/release/examples/library ]; then
  build/release/tools/tsdlxhost/tsdlxhost library build/release/examples/library || true
fi
