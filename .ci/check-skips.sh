#!/usr/bin/env bash
# check-skips.sh <ctest log> <expected list>: fails when the log names a
# skipped test that the list (one test name a line, # comments) does not.
# A skip is for a machine that cannot run the test; CI's machines can run
# every test, so the list names only the skips made by design.
set -euo pipefail
log=$1
expected=$2
got=$(sed -n 's/^[[:space:]]*[0-9]\{1,\} - \(.*\) (Skipped)[[:space:]]*$/\1/p' "$log" | sort -u)
want=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$expected" | sort -u)
unexpected=$(comm -23 <(printf '%s\n' "$got") <(printf '%s\n' "$want") | sed '/^$/d')
if [ -n "$unexpected" ]; then
  echo "CI: skipped tests that are not in $expected:"
  printf '  %s\n' $unexpected
  exit 1
fi
