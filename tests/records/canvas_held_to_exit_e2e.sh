#!/usr/bin/env bash
# A canvas held in a static until exit still ends its run as a closed one does: a clean exit, the
# summary line, every flip and the sound start in the timing log, and the log's picture.
# Usage: canvas_held_to_exit_e2e.sh PROGRAM WORK_DIR
set -euo pipefail
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"

status=0
"$program" timing.csv 2>err.txt || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; cat err.txt; exit 1; }
grep -q '^Lumidraft: 10 flips at 60.00 Hz' err.txt || { echo "FAIL: no summary line"; cat err.txt; exit 1; }
flips=$(awk -F, 'NR > 1 && $2 != "" { n++ } END { print n + 0 }' timing.csv)
[ "$flips" -eq 10 ] || { echo "FAIL: $flips flip rows, not 10"; cat timing.csv; exit 1; }
grep -q 'sound: tone 1000 Hz 20 ms' timing.csv || { echo "FAIL: the sound start is not in the log"; cat timing.csv; exit 1; }
[ -s timing.svg ] || { echo "FAIL: no picture of the log"; exit 1; }
echo "ok: clean exit, 10 flips and the sound start logged, summary printed"
