#!/usr/bin/env bash
# Checks that the Windows programs really run under this Wine before any
# test of them does: a program Wine cannot run (a 32-bit one without Wine's
# 32-bit libraries) ends silently with status 0, which some tests would take
# for success. Each program is started with no arguments through the helper
# and must print its usage and end with -1.
#
# usage: check_windows_programs_start.sh WINE_SH START_PROGRAM_EXE BIN_DIR
set -euo pipefail
wine=$1 helper=$2 bin=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
hex() { printf 'x'; printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

check() {
  local program=$1 expected=$2
  rm -f "$scratch/status"
  "$wine" "$helper" "$(windows_path "$scratch/status")" x "$(hex "$(windows_path "$bin/$program.exe")")" \
    "$(hex "$program")" > "$scratch/out" 2> /dev/null < /dev/null || true
  local status
  status=$(tr -d '\r\n' 2> /dev/null < "$scratch/status" || echo none)
  if [ "$status" != 4294967295 ] || ! cmp -s "$scratch/out" <(printf '%s' "$expected"); then
    echo "$program.exe does not run under this Wine: status $status, output:"
    od -c "$scratch/out" | head -5
    exit 1
  fi
  echo "$program.exe runs: usage printed, status -1"
}
check stamprename $'Usage: stamprename oldname newname\r\n'
check linesift 'usage: linesift expr filename'
