#!/usr/bin/env bash
# The bash completion of tsdlx and dlxdb, driven as bash drives it: COMP_LINE and COMP_POINT
# set to a command line typed so far, COMP_WORDS split the way bash splits them, and the
# completion function called. Each case names words that must be offered and words that must
# not be.
#   completion_test.sh COMPLETION_FILE SAMPLE_LIBRARY
set -uo pipefail
completion=$1
library=$2
# shellcheck disable=SC1090
source "$completion"
failures=0

# complete FUNCTION LINE: prints the offered words, one a line.
complete_line() {
  local function=$1 line=$2
  COMP_LINE=$line
  COMP_POINT=${#line}
  # bash splits at blanks and at the characters of COMP_WORDBREAKS ("=" among them).
  local split=${line//=/ = }
  read -ra COMP_WORDS <<<"$split"
  [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}"
}

# expect FUNCTION LINE "WANTED..." "UNWANTED..."
expect() {
  local function=$1 line=$2 wanted=$3 unwanted=$4 offered word
  offered=$(complete_line "$function" "$line")
  for word in $wanted; do
    grep -qxF -- "$word" <<<"$offered" || { echo "FAIL: '$line' does not offer $word (offers: $(echo $offered))"; failures=$((failures + 1)); }
  done
  for word in $unwanted; do
    if grep -qxF -- "$word" <<<"$offered"; then
      echo "FAIL: '$line' offers $word"; failures=$((failures + 1))
    fi
  done
}

# A library whose members are not all plain: a lower-case file, a long name, and a .DAT
# without its directory file (no member).
lib=$(mktemp -d)
trap 'rm -rf "$lib"' EXIT
: > "$lib/usecon.DAT"; : > "$lib/usecon.idx"
: > "$lib/LONGNAMEDDB.DAT"; : > "$lib/LONGNAMEDDB.idx"
: > "$lib/ORPHAN.DAT"

#      function line                                       offered                         not offered
expect _tsdlx  "tsdlx "                                     "members contents print export series info" "--obs"
expect _tsdlx  "tsdlx pr"                                   "print"                         "members"
expect _tsdlx  "tsdlx print --fo"                           "--format"                      "--obs"
expect _tsdlx  "tsdlx --"                                   "--help --version --module --memory --keep --outselect" ""
expect _tsdlx  "tsdlx print $library "                      "MONTHLY QUARTER CO2 FREQ= KEEP=" ""
expect _tsdlx  "tsdlx print $library MONTHLY "              "FREQ= KEEP= DROPSOURCE= OUTSELECT=" "QUARTER MONTHLY"
expect _tsdlx  "tsdlx export $library MONTHLY "             "QUARTER FREQ="                 ""
expect _tsdlx  "tsdlx print $lib "                          "USECON LONGNAME"               "ORPHAN LONGNAMEDDB"
expect _tsdlx  "tsdlx members $library "                    "FREQ= START="                  "MONTHLY"
expect _tsdlx  "tsdlx print $library MONTHLY KEEPG"         "KEEPGROUP= KEEPGEOG1= KEEPGEOG2=" "KEEP="
expect _tsdlx  "tsdlx print $library MONTHLY FREQ="         "QTR MONTHLY WEEK.4 DAY"        "STRICT"
expect _tsdlx  "tsdlx print $library MONTHLY freq=q"        "QTR QTRLY QUARTER QUARTERLY"   "MON"
expect _tsdlx  "tsdlx print $library MONTHLY AGGMODE="      "STRICT RELAXED"                "QTR"
expect _tsdlx  "tsdlx print $library MONTHLY OUTSELECT="    "ON OFF"                        ""
expect _tsdlx  "tsdlx print $library MONTHLY --freq w"      "WEEK WEEKLY WEEK.1 WEEK.7 WEEKDAY" "QTR"
expect _tsdlx  "tsdlx print $library MONTHLY --format "     "table csv json markdown"       ""
expect _tsdlx  "tsdlx print --obs 4 $library "              "MONTHLY"                       "--obs"
expect _dlxdb  "dlxdb "                                     "build inspect --help"          ""
expect _dlxdb  "dlxdb build /tmp/X --"                      "--data --meta --frequency --from --to --series --modified" "--csv"
expect _dlxdb  "dlxdb inspect /tmp/X --"                    "--csv --meta --series"         "--data"
expect _dlxdb  "dlxdb build /tmp/X --data a.csv --frequency Q" "QTR QUARTER"               "MONTHLY"

if [ "$failures" -ne 0 ]; then
  echo "$failures completion cases failed"
  exit 1
fi
echo "completion: every case offered what it should"
