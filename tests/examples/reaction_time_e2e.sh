#!/usr/bin/env bash
# The reaction-time example run from its run.txt: the too-early press repeats the trial, the
# reaction times are the presses' own times minus the target's onset, exact to the scripted
# microsecond, the console resized the target.
# Usage: reaction_time_e2e.sh PROGRAM EXAMPLE_DIR WORK_DIR. Exits 77 without ImageMagick.
set -euo pipefail
program=$1
example=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/virtual_display.sh"
source "$here/../e2e/checks.sh"
fresh_work_dir "$work"

run_example "$program" "$example"

# Trial 1 was pressed too early once; the presses came 287.5, 245.5 and 391.75 ms after the
# targets, between frames; trial 4 was not answered. The console's Right presses show in
# target_size.
expected='trial,foreperiod_frames,early_presses,target_size,rt_ms
1,43,1,100,287.5
2,77,0,100,245.5
3,49,0,100,391.75
4,56,0,120,-1'
[ "$(cat results/reaction-time.csv)" = "$expected" ] ||
  fail "data file: $(cat results/reaction-time.csv)"
grep -q '^114,.*,target,[^,]*,virtual$' results/reaction-time-timing.csv || fail "timing log: frame 114 not tagged target"

# The sidecar, every field against the value this run must give: the participant and session
# from the environment of a second run (whose data goes to reaction-time-2.csv, the first file
# being kept), the script's seed and display, the console's two changes at the flips that made
# them (frame 3 = 50 ms, frame 421 = 7016.67 ms after opening at 60 Hz), and the verdict on the
# virtual display's timing.
code=0
LUMIDRAFT_PARTICIPANT=s07 LUMIDRAFT_SESSION=2 LUMIDRAFT_BACKEND=script LUMIDRAFT_SCRIPT="$example/run.txt" \
  timeout 120 "$program" >out-2.txt 2>err-2.txt || code=$?
[ "$code" -eq 0 ] || fail "second run: exit status $code"
[ "$(cat results/reaction-time-2.csv)" = "$expected" ] || fail "second run's data file: $(cat results/reaction-time-2.csv)"
sidecar=results/reaction-time-2.json
time_pattern='"20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}Z"'
grep -Eq "^  \"started\": $time_pattern,\$" "$sidecar" || fail "sidecar: no ISO start time"
grep -Eq "^  \"ended\": $time_pattern,\$" "$sidecar" || fail "sidecar: no ISO end time"
started=$(sed -n 's/^  "started": "\(.*\)",$/\1/p' "$sidecar")
ended=$(sed -n 's/^  "ended": "\(.*\)",$/\1/p' "$sidecar")
[[ ! "$ended" < "$started" ]] || fail "sidecar: ended $ended before started $started"
expected_sidecar='{
  "framework": "Lumidraft",
  "version": "VERSION",
  "data_file": "reaction-time-2.csv",
  "started": TIME,
  "ended": TIME,
  "complete": true,
  "rows": 4,
  "backend": "script",
  "scripted": true,
  "participant": "s07",
  "session": "2",
  "seed": 7,
  "display": {"width": 1024, "height": 768, "bits_per_pixel": 32, "refresh_hz": 60},
  "timing": {"vsync": true, "measured_hz": 60, "nominal_hz": 60, "onset_source": "virtual", "verdict": "good", "reason": "swaps waited for the refresh, measured at 60.00 Hz (timed for 60.00 Hz)"},
  "gamma": {"red": 1, "green": 1, "blue": 1},
  "variables": [
    {"label": "Target Size", "type": "double", "start": 80, "end": 120}
  ],
  "console_changes": [
    {"frame": 3, "time_ms": 50, "variable": "Target Size", "from": 80, "to": 100},
    {"frame": 421, "time_ms": 7016.666666666667, "variable": "Target Size", "from": 100, "to": 120}
  ],
  "sounds": {"started": 0, "late": 0, "not_played": 0}
}'
seen_sidecar=$(sed -E "s/$time_pattern/TIME/; s/^  \"version\": \"[0-9]+\.[0-9]+\.[0-9]+\",\$/  \"version\": \"VERSION\",/" "$sidecar")
[ "$seen_sidecar" = "$expected_sidecar" ] || fail "sidecar: $(diff <(echo "$expected_sidecar") <(echo "$seen_sidecar") | tr '\n' ' ')"

# Background 0.3 is grey 76; the disc is white, 100 then 120 pixels wide, on the centre.
expect_greys shots/target.png "target of 100 pixels" "255 255 76 76" 512,384 557,384 567,384 512,440
expect_greys shots/bigger.png "target of 120 pixels" "255 255 76" 512,384 567,384 577,384
expect_greys shots/too-early.png "too-early warning, no target" "76 255" 512,384 472,378

[ "$failures" -eq 0 ] || exit 1
echo "passed: results in $work"
