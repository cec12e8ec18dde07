#!/usr/bin/env bash
# Checks the house's layering: every #include "room/..." in a room's file names the room itself or
# a room on a lower floor (CONTRIBUTING.md). Prints each include that runs back up; exits 1 if any.
#   scripts/check-layers.sh [source-root]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
declare -A floor=(
  [core]=1 [files]=1
  [geometry]=2
  [platform]=3
  [timing]=4 [matrix]=4
  [waves]=5 [image]=5
  [canvas]=6
  [stimuli]=7 [audio]=7 [console]=7 [events]=7
  [records]=8
  [procedures]=9 [run]=9
  [app]=10
  [lumidraft.h]=11
)
status=0
while IFS= read -r -d '' file; do
  room=${file%%/*}
  [ "$file" = lumidraft.h ] && room=lumidraft.h
  from=${floor[$room]:-}
  if [ -z "$from" ]; then
    echo "$file: room \"$room\" has no floor in scripts/check-layers.sh"
    status=1
    continue
  fi
  while IFS= read -r included; do
    target=${included%%/*}
    [ "$target" = "$room" ] && continue
    to=${floor[$target]:-}
    if [ -z "$to" ]; then
      echo "$file: includes \"$included\", whose room has no floor"
      status=1
    elif [ "$to" -ge "$from" ]; then
      echo "$file: includes \"$included\" (floor $to) from floor $from"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find core files geometry platform timing matrix waves image canvas stimuli audio console events records \
           procedures run app lumidraft.h \( -name '*.h' -o -name '*.cpp' -o -name lumidraft.h \) -print0 2>/dev/null)
exit $status
