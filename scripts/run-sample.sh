#!/usr/bin/env bash
# Sets up this machine, builds the engine and the sample library, and runs the main job: the
# host stand-in loads the engine module, assigns the bundled sample library with a few sets of
# LIBNAME options and reads its members through the engine, printing each member's variables,
# its first observations and the number of observations read. The host's log goes to standard
# error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
TSDLX_WINDOWS_PASS=0
source scripts/setup.sh
tsdlx_setup
cmake -S "$root" -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release
host=build/release/tools/tsdlxhost/tsdlxhost
module=build/release/tsdlxeng.so
library=build/release/examples/library

run() {
  echo
  echo "==== tsdlxhost $*"
  "$host" "$@"
}

status=0
run info "$module" || status=1
# Every member as it is: the frequency of each member's first series, its series of that frequency.
run library "$library" --module "$module" --obs 5 || status=1
# Monthly series converted to quarters: sums or averages as each series asks. START= keeps
# the quarterly frequency (without it FORCE=FREQ falls back to the earliest series' frequency).
run library "$library" FREQ=QTR FORCE=FREQ START=19590101 "KEEP='AIRPASS,TCM*'" \
  --member MONTHLY --module "$module" --obs 8 || status=1
# STRICT and RELAXED aggregation: PCE ends in April 2015, so its second quarter of 2015 is
# missing under STRICT and the April value under RELAXED.
for mode in STRICT RELAXED; do
  run library "$library" FREQ=QTR FORCE=FREQ AGGMODE=$mode START=20140101 "KEEP='PCE'" \
    --member MONTHLY --module "$module" || status=1
done
# A range and wildcard selection: the Treasury yields of 1990 and 1991 only.
run library "$library" "KEEP='TCM#Y,TCM##Y'" START=19900101 END=19911231 --member MONTHLY --module "$module" --obs 24 || status=1
# The series descriptions instead of the data.
run library "$library" OUTSELECT=ON --member QUARTER --module "$module" --obs 20 || status=1
exit $status
