#!/usr/bin/env bash
# Builds the project for 64-bit Windows with the mingw-w64 cross compilers into build/windows
# and runs its whole test suite under Wine, headless.
#
# The Wine prefix lives in the build directory (build/windows/wineprefix). The Wine server is
# started and the prefix booted before anything runs under Wine, and stopped at the end, also
# on failure: without a server that stays up, every test program would pay for starting one.
# Programs run through scripts/wine-run.sh, the build's cross-compiling emulator, which
# keeps Wine quiet (WINEDEBUG=-all) unless a program's DLLs cannot be found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "${TSDLX_SKIP_SETUP:-0}" != 1 ]; then
  source scripts/setup.sh
  tsdlx_setup
fi

build=${TSDLX_WINDOWS_BUILD:-$root/build/windows}
jobs=$(nproc 2>/dev/null || echo 2)
start=$SECONDS

export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"

stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
trap stop_wine EXIT

echo "==== Windows (mingw-w64, under Wine) ===="
# The server and the prefix first: the build itself runs tools under Wine.
wineserver -p </dev/null >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/.booted" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
  touch "$WINEPREFIX/.booted"
else
  wineboot -u </dev/null >/dev/null 2>&1 || true
fi

# Optimised as the Linux pass is, but without debug information, which makes the cross
# build about a third slower.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTSDLX_WERROR=ON \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" >/dev/null
ninja -C "$build"

# Every directory of the build that holds a DLL, as Windows paths on drive Z:, so that test
# programs find dlxapi64.dll and the engine module.
winepath=""
while IFS= read -r dir; do
  winepath+="${winepath:+;}Z:${dir//\//\\}"
done < <(find "$build" -path "$WINEPREFIX" -prune -o -name '*.dll' -printf '%h\n' | sort -u)
export WINEPATH=$winepath

# A test that fails is run once more before the pass fails: under load, Wine now and then
# ends a program before it starts (a failure in a hundredth of a second, with no output of the
# program's own), which says nothing about the test. A test that fails twice fails the pass.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2
echo "==== Windows pass took $((SECONDS - start)) s ===="
