#!/usr/bin/env bash
# Runs a Windows program of a cross build under Wine: wine-run.sh PROGRAM.exe [ARGS...]
# The test runner uses this as the cross-compiling emulator.
#
# - WINEPREFIX defaults to <build directory>/wineprefix, the build directory being the nearest
#   directory above the program that holds CMakeCache.txt.
# - WINEPATH defaults to every directory of the build that holds a DLL, so that a program finds
#   dlxapi64.dll and the engine module wherever the build put them.
# - WINEDEBUG defaults to -all. A program whose DLLs cannot be found exits 53 and says
#   nothing; it is then run once more with Wine's module errors shown, so the log tells which
#   DLL is missing.
set -uo pipefail

program=${1:?usage: wine-run.sh PROGRAM.exe [ARGS...]}

build_root() {
  local dir
  dir=$(cd "$(dirname "$program")" && pwd) || return 1
  while [ "$dir" != / ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      echo "$dir"
      return 0
    fi
    dir=$(dirname "$dir")
  done
  return 1
}

# Unix path to the Windows path Wine gives it on drive Z:.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

if [ -z "${WINEPREFIX:-}" ] || [ -z "${WINEPATH:-}" ]; then
  root=$(build_root) || root=""
  if [ -n "$root" ]; then
    : "${WINEPREFIX:=$root/wineprefix}"
    if [ -z "${WINEPATH:-}" ]; then
      dirs=$(find "$root" -path "$root/wineprefix" -prune -o -name '*.dll' -printf '%h\n' | sort -u)
      path=""
      while IFS= read -r d; do
        [ -n "$d" ] && path+="${path:+;}$(windows_path "$d")"
      done <<<"$dirs"
      WINEPATH=$path
    fi
  fi
fi
export WINEPREFIX WINEPATH
export WINEDEBUG=${WINEDEBUG:--all}
# No desktop integration and no first-run dialogs in a headless prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}

# Creates and boots the prefix once, under a lock, so that programs started in parallel (the
# build runs its tools, the tests run side by side) do not each try to create it.
ensure_prefix() {
  local marker=$WINEPREFIX/.booted
  [ -f "$marker" ] && return 0
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$marker" ]; then
      wineserver -p5 </dev/null >/dev/null 2>&1
      wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w
      touch "$marker"
    fi
  ) 9>"$WINEPREFIX.lock"
}
ensure_prefix

# Start the server here, detached from our output: one that wine starts itself keeps the
# caller's stdout and stderr open, and a build tool waiting for them then never finishes.
# When a server already runs for the prefix this does nothing.
wineserver -p5 </dev/null >/dev/null 2>&1

wine "$@"
status=$?
if [ "$status" -eq 53 ]; then
  echo "wine-run.sh: $program exited 53 (a DLL it needs could not be loaded); running it again with Wine's module errors:" >&2
  WINEDEBUG=err+module,+loaddll wine "$@"
  status=$?
fi
exit "$status"
