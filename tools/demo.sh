#!/usr/bin/env bash
# Runs the built tools on a real example in a scratch directory.
set -eu
bin=${1:-build/release/bin}
bin=$(cd "$bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo '$ echo "quarterly figures" > report.txt'
echo "quarterly figures" > report.txt
echo "\$ stamprename report.txt 'report-%Y%m%d-%H%M%S.txt'"
status=0
"$bin/stamprename" report.txt 'report-%Y%m%d-%H%M%S.txt' 2>&1 || status=$?
echo "(exit status $status)"
echo '$ ls'
ls
