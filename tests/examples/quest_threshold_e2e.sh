#!/usr/bin/env bash
# The quest-threshold example run from its run.txt: the sides come in shuffled blocks of one left
# and one right; each trial's contrast is where Quest's estimate stood after the trial before
# (capped at 1) and the estimate moves down after a correct answer and up after a wrong one; the
# patch is drawn on the side the data file names, at the contrast it names.
# Usage: quest_threshold_e2e.sh PROGRAM EXAMPLE_DIR WORK_DIR. Exits 77 without ImageMagick.
set -euo pipefail
program=$1
example=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/virtual_display.sh"
source "$here/../e2e/checks.sh"
fresh_work_dir "$work"

run_example "$program" "$example"
data=results/quest-threshold.csv

[ "$(head -n 1 "$data")" = "side,trial,answer,correct,contrast,estimate_log10,sd_log10" ] ||
  fail "header: $(head -n 1 "$data")"
[ "$(wc -l < "$data")" -eq 11 ] || fail "expected a header and 10 rows: $(cat "$data")"
awk -F, 'NR == 1 { next }
  { t = NR - 1
    if ($2 != t) { print "row " t ": trial " $2; bad = 1 }
    if ($1 != "left" && $1 != "right") { print "row " t ": side " $1; bad = 1 }
    if (t % 2 == 0 && $1 == side) { print "block " t / 2 ": " side " twice"; bad = 1 }
    side = $1
    if ($4 != ($3 == $1)) { print "row " t ": correct column wrong"; bad = 1 }
    want = (t == 1) ? 0.1 : 10 ^ estimate; if (want > 1) want = 1
    if ($5 - want > 1e-9 || want - $5 > 1e-9) { print "row " t ": contrast " $5 ", Quest placed " want; bad = 1 }
    if (t > 1 && $4 == 1 && !($6 < estimate)) { print "row " t ": estimate did not fall after a correct answer"; bad = 1 }
    if (t > 1 && $4 == 0 && !($6 > estimate)) { print "row " t ": estimate did not rise after a wrong answer"; bad = 1 }
    estimate = $6 }
  END { exit bad }' "$data" || fail "trial rows broken: $(cat "$data")"

# Trial 1: the patch at 10 % contrast is grey 0.55 (140) on its side, 150 pixels from the centre;
# the other side and the centre's surround are background (128), the fixation point black.
side=$(sed -n 2p "$data" | cut -d, -f1)
if [ "$side" = left ]; then at=362,384; other=662,384; else at=662,384; other=362,384; fi
expect_greys shots/trial1-target.png "trial 1 target on the $side" "140 128 0" $at $other 512,384
expect_greys shots/trial1-response.png "response screen" "128 128" $at $other

for row in "1,fixation" "31,target" "43,response" "53,fixation"; do
  grep -q "^${row%%,*},.*,${row#*,},[^,]*,[^,]*\$" results/quest-threshold-timing.csv || fail "timing log: no row ${row%%,*} tagged ${row#*,}"
done

[ "$failures" -eq 0 ] || exit 1
echo "passed: results in $work"
