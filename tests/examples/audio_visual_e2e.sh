#!/usr/bin/env bash
# The audio-visual example run from its run.txt with its virtual sound output saved: each tone's
# first sample sits at the frame of the output that sounds at the onset of the flip that showed
# the flash (48 samples a millisecond, sample 0 at the canvas's opening); the timing log has each
# start's row after its flip's, with the flip's onset as its requested, scheduled and output time;
# the capture of that flip shows the flash and the one before does not; a second run writes a
# byte-identical sound file.
# Usage: audio_visual_e2e.sh PROGRAM WAV_ONSETS EXAMPLE_DIR WORK_DIR. Exits 77 without ImageMagick.
set -euo pipefail
program=$1
onsets=$2
example=$3
work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/virtual_display.sh"
source "$here/../e2e/checks.sh"
fresh_work_dir "$work"

run() { # folder: the example run there, its sound saved as played.wav
  mkdir -p "$1"
  (cd "$1" && LUMIDRAFT_BACKEND=script LUMIDRAFT_SCRIPT="$example/run.txt" LUMIDRAFT_AUDIO_OUT=played.wav \
    timeout 120 "$program" >out.txt 2>err.txt) || fail "$1: exit status $?: $(tail -n 3 "$1/err.txt" | tr '\n' ' ')"
}
run first
run second
cd first

expected='trial,wait_frames,flash_frame,flash_onset_ms,answer
1,47,48,800,together
2,32,93,1550,apart
3,51,156,2600,none
4,56,305,5083.333333333333,together'
[ "$(cat results/audio-visual.csv)" = "$expected" ] || fail "data file: $(cat results/audio-visual.csv)"

# Each flash: its tone's first sample, and its rows in the timing log.
found=($("$onsets" played.wav | sed -n 's/^onset //p'))
[ "${#found[@]}" -eq 4 ] || fail "played.wav: ${#found[@]} tone onsets, expected 4: ${found[*]}"
i=0
while IFS=, read -r trial wait frame onset answer; do
  sample=$(awk -v ms="$onset" 'BEGIN { printf "%d", ms * 48 + 0.5 }')
  [ "${found[$i]:-none}" = "$sample" ] || fail "trial $trial: tone starts at sample ${found[$i]:-none}, the flash's onset is sample $sample"
  ms=$(awk -v ms="$onset" 'BEGIN { printf "%.3f", ms }')
  row="$frame,,,,,sound: tone 1000 Hz 50 ms requested_ms=$ms scheduled_ms=$ms output_ms=$ms,,"
  grep -A1 "^$frame,1," results/audio-visual-timing.csv | tail -n 1 | grep -qxF "$row" ||
    fail "trial $trial: the row after frame $frame's is not \"$row\""
  echo "trial $trial: flash at frame $frame ($onset ms), tone from sample ${found[$i]:-none}"
  i=$((i + 1))
done < <(tail -n +2 results/audio-visual.csv)

# The flash is on the screen from that flip, not before (background 0.2: grey 51).
expect_greys shots/flash-1.png "flash" "255 51" 512,384 100,100
expect_greys shots/before-1.png "before the flash" "51" 512,320

cmp -s played.wav ../second/played.wav || fail "two runs wrote different sound files"
[ "$failures" -eq 0 ] || exit 1
echo "passed: results in $work"
