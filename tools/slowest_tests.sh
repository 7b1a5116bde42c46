#!/usr/bin/env bash
# Prints the N slowest tests of the last ctest runs in the given build
# folders, from the times ctest keeps in Testing/Temporary/CTestCostData.txt
# (the mean over the runs it has seen in that folder).
set -euo pipefail
n=$1
shift
for dir in "$@"; do
  data=$dir/Testing/Temporary/CTestCostData.txt
  [ -f "$data" ] || continue
  # "name runs seconds" lines, up to the "---" that starts the list of failures.
  awk -v preset="$(basename "$dir")" '$0 == "---" { exit } NF == 3 { printf "%8.1f s  %-12s %s\n", $3, preset, $1 }' "$data"
done | sort -rn | awk -v n="$n" 'NR == 1 { print "The " n " slowest tests:" } NR <= n'  # reads all: no SIGPIPE
