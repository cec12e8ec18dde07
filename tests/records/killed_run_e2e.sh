#!/usr/bin/env bash
# A run killed outright (SIGKILL) loses at most its last second of timing-log rows, as the README
# promises: the log is started by LUMIDRAFT_TIMING_LOG in the environment of a real process, the
# process is killed at a known moment, and every row it had made 1.5 s before then (the second, and
# half a second for a busy machine to run the writer) must be in the file.
# Usage: killed_run_e2e.sh FLIPPING_EXPERIMENT WORK_DIR
set -euo pipefail
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"

LUMIDRAFT_BACKEND=script LUMIDRAFT_TIMING_LOG=killed-timing.csv "$program" >progress.txt 2>err.txt &
pid=$!
sleep 4
killed_at=$(date +%s.%N)
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true

[ -s progress.txt ] || { echo "FAIL: the program reported no flips: $(cat err.txt)"; exit 1; }
rows=$(($(wc -l <killed-timing.csv) - 1))
# The flips made by 1.5 s before the kill: the last report at or before then.
made=$(awk -v t="$killed_at" '$2 <= t - 1.5 { n = $1 } END { print n + 0 }' progress.txt)
last=$(tail -n 1 progress.txt | cut -d' ' -f1)
echo "killed after $last flips reported; $rows rows on disk; $made made by 1.5 s before the kill"
[ "$made" -gt 0 ] || { echo "FAIL: no flips reported 1.5 s before the kill"; exit 1; }
[ "$rows" -ge "$made" ] || { echo "FAIL: $((made - rows)) rows lost that were made over 1.5 s before the kill"; exit 1; }
# The rows on disk are whole rows, numbered from 1.
awk -F, 'NR > 1 && ($1 != NR - 1 || NF < 6) { bad = NR } END { exit bad ? 1 : 0 }' killed-timing.csv ||
  { echo "FAIL: a broken row in the log"; exit 1; }
