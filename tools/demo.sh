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

echo
printf 'GET /index.html 200\r\nGET /missing 404\r\nPOST /login 200\r\nGET /old 404\r\n' > access.log
echo "\$ printf 'GET /index.html 200\\r\\nGET /missing 404\\r\\nPOST /login 200\\r\\nGET /old 404\\r\\n' > access.log"
echo '$ linesift " 404" access.log'
status=0
"$bin/linesift" " 404" access.log || status=$?
echo "(exit status $status: lines copied)"
