#!/usr/bin/env bash
# Sets up this machine and runs every test: the Linux suite built normally, the Linux suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows suite under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/setup.sh
tsdlx_setup

jobs=$(nproc 2>/dev/null || echo 2)

run_pass() {
  local name=$1 dir=$2
  shift 2
  echo "==== $name ===="
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
  env ${TSDLX_PASS_ENV:-} ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

# Warnings are errors in every pass here (a user's own build only warns). The Linux pass is
# g++ at Release (-O3), where the optimiser's own warnings show.
run_pass "Linux" build/release -DCMAKE_BUILD_TYPE=Release -DTSDLX_WERROR=ON
# Under the sanitizers the host stand-in's pools give freed blocks back at once, so that a use
# after free reaches the address sanitizer instead of a block kept in quarantine.
TSDLX_PASS_ENV="TSDLX_POOLS_RELEASE=1" run_pass "Linux, sanitizers" build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTSDLX_SANITIZE=ON -DTSDLX_FUZZ_TESTS=OFF \
  -DTSDLX_WERROR=ON
# The same tree built by clang++ at Release: warning-free with the other compiler and the
# optimiser's own warnings, and every test passing. The R package is left out of this pass: R
# builds it with its own compiler, so the Linux pass has already run exactly those tests.
CC=clang CXX=clang++ run_pass "Linux, clang++" build/clang -DCMAKE_BUILD_TYPE=Release -DTSDLX_WERROR=ON \
  -DTSDLX_FUZZ_TESTS=OFF -DTSDLX_R=OFF

if [ "${TSDLX_WINDOWS_PASS:-1}" != 0 ] && [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh
fi
echo "==== all passes succeeded ===="
