#!/usr/bin/env bash
# Sets up this machine, builds the engine and the sample library, and runs the main job with
# tsdlx: the engine module is loaded the way the host loads it, the bundled sample library is
# assigned with a few sets of LIBNAME options, and members are described and printed through
# the engine. Data goes to standard output, the engine's log to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
TSDLX_WINDOWS_PASS=0
source scripts/setup.sh
tsdlx_setup
cmake -S "$root" -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build/release
tsdlx=build/release/tools/tsdlx/tsdlx
module=build/release/tsdlxeng.so
library=build/release/examples/library

run() {
  echo
  echo "==== tsdlx $*"
  "$tsdlx" "$@"
}

status=0
run info "$module" || status=1
run members "$library" || status=1
# Every member described during one listing, as the host answers a library-wide request.
run contents "$library" --format markdown || status=1
# Each member as it is, opened by name: the frequency of its first series, its series of that
# frequency.
for member in $("$tsdlx" members "$library" 2>/dev/null); do
  run contents "$library" "$member" || status=1
  run print "$library" "$member" --obs 5 || status=1
done
# Monthly series converted to quarters: sums or averages as each series asks. START= keeps
# the quarterly frequency (without it FORCE=FREQ takes the earliest series' frequency).
run print "$library" MONTHLY FREQ=QTR FORCE=FREQ START=19590101 "KEEP='AIRPASS,TCM*'" --obs 8 || status=1
# STRICT and RELAXED aggregation: PCE ends in April 2015, so its second quarter of 2015 is
# missing under STRICT and the April value under RELAXED.
for mode in STRICT RELAXED; do
  run print "$library" MONTHLY FREQ=QTR FORCE=FREQ AGGMODE=$mode START=20140101 "KEEP='PCE'" || status=1
done
# A range and wildcard selection: the Treasury yields of 1990 and 1991 only.
run print "$library" MONTHLY "KEEP='TCM#Y,TCM##Y'" START=19900101 END=19911231 || status=1
# Full precision for other programs: the same member as csv.
run print "$library" QUARTER "KEEP='REAL*'" --obs 4 --format csv || status=1
# The series descriptions instead of the data: one member's, then the whole library's.
run print "$library" QUARTER OUTSELECT=ON || status=1
run series "$library" || status=1
exit $status
