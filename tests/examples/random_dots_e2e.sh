#!/usr/bin/env bash
# The random-dots example run from its run.txt: the data file holds the directions the seed gives
# and the fixed answers marked right or wrong; the timing log is tagged per phase; in the captures
# every dot lies in the aperture and, from one frame to the next, the dots move the way the data
# file says they did.
# Usage: random_dots_e2e.sh PROGRAM EXAMPLE_DIR WORK_DIR. Exits 77 without ImageMagick.
set -euo pipefail
program=$1
example=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/virtual_display.sh"
source "$here/../e2e/checks.sh"
fresh_work_dir "$work"

run_example "$program" "$example"
data=results/random-dots.csv

expected='trial,coherence,direction,answer,correct,rt_ms
1,0.9,left,left,1,150
2,0.6,right,right,1,150
3,0.3,left,right,0,150
4,0.9,left,left,1,150
5,0.6,right,right,1,150
6,0.3,right,left,0,150'
[ "$(cat "$data")" = "$expected" ] || fail "data file: $(cat "$data")"
awk -F, 'NR > 1 && $5 != ($3 == $4) { print "trial " $1 ": correct column wrong"; bad = 1 } END { exit bad }' \
  "$data" || fail "correct column"

# Trial 1: fixation 1-30, motion 31-75, question from 76; trial 2 starts at 86.
for row in "1,fixation" "31,motion" "76,response" "86,fixation" "116,motion"; do
  grep -q "^${row%%,*},.*,${row#*,},[^,]*,[^,]*\$" results/random-dots-timing.csv || fail "timing log: no row ${row%%,*} tagged ${row#*,}"
done

# The fixation point is red on black, with no dots yet.
expect_greys shots/fixation.png "fixation" "255 0 0" 512,384 560,384 440,330

# White pixels (the green channel: the fixation point has none) of a capture, or of the product of
# two captures, the first shifted by DX pixels: dots that moved by DX from one frame to the next.
white() { convert "$1" -channel G -separate -format "%[fx:int(mean*w*h+0.5)]" info:; }
moved() { convert "$1" -roll "$3+0" "$2" -compose multiply -composite -channel G -separate \
  -format "%[fx:int(mean*w*h+0.5)]" info:; }
# Outside a circle a little wider than the aperture (150 pixels and half a dot): nothing white.
outside() { convert "$1" -fill black -draw "circle 512,384 667,384" -channel G -separate -format "%[fx:maxima]" info:; }

for pair in "motion 0.9" "hard 0.3"; do
  set -- $pair
  a=shots/$1-a.png b=shots/$1-b.png
  dots=$(white "$a")
  with=$(moved "$a" "$b" -3)    # both trials went left: 3 pixels a frame
  against=$(moved "$a" "$b" +3)
  echo "$1 (coherence $2): $dots white pixels, $with moved left, $against moved right"
  # 200 dots of 21 pixels, some overlapping.
  [ "$dots" -gt 3000 ] && [ "$dots" -le 4200 ] || fail "$1: $dots white pixels"
  [ "$(outside "$a")" = "0" ] || fail "$1: a dot outside the aperture"
  [ "$with" -gt $((3 * against)) ] || fail "$1: $with pixels moved left, $against right"
done

[ "$failures" -eq 0 ] || exit 1
echo "passed: results in $work"
