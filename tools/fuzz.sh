#!/usr/bin/env bash
# Builds the fuzzers and runs each for SECONDS (default 60) on a working copy
# of its seed corpus. A failure prints the fuzzer's report and the input that
# caused it, and makes the script fail; `build/fuzz/bin/NAME_fuzz FILE`
# replays such an input.
#
# usage: tools/fuzz.sh [SECONDS [NAME...]]     NAME: name_template, line_input, mapped_input
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(name_template line_input mapped_input)

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

status=0
for name in "${names[@]}"; do
  work=build/fuzz/work/$name
  mkdir -p "$work/corpus" "$work/findings"
  cp -n fuzz/corpus/"$name"/* "$work/corpus/"
  if build/fuzz/bin/"$name"_fuzz -max_total_time="$seconds" -artifact_prefix="$work/findings/" \
       "$work/corpus" > "$work/log" 2>&1; then
    echo "$name: no failure in ${seconds}s ($(grep -o 'Done [0-9]* runs' "$work/log" | tail -1))"
  else
    status=1
    echo "$name: FAILED"
    tail -n 40 "$work/log"
    for finding in "$work"/findings/*; do
      [ -f "$finding" ] || continue
      echo "input that fails ($finding):"
      od -A d -t x1z "$finding" | head -n 40
    done
  fi
done
exit $status
