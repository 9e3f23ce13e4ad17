#!/usr/bin/env bash
# Builds the Debian package and checks it: lintian finds no error and no
# warning; a second clean build, in another directory and at another time,
# gives the same bytes; `cmake --install` works with a prefix and with
# DESTDIR; then (as root) the package installs with dpkg, both programs and
# `man` run from it, and it is removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every date in the package is the commit's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2> /dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
rm -rf build/package
cmake --workflow --preset package
package=$(ls build/package/stamprename-linesift_*.deb)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

lintian --fail-on error,warning "$package"
echo "lintian: no error, no warning"

sleep 1
cmake --preset package -B "$scratch/second" > /dev/null
cmake --build "$scratch/second" > /dev/null
(cd "$scratch/second" && cpack -G DEB > /dev/null)
if ! cmp "$package" "$scratch"/second/stamprename-linesift_*.deb; then
  echo "two builds of one commit gave different packages"
  exit 1
fi
echo "reproducible: a second build in $scratch/second gave the same bytes"

cmake --install build/package --prefix "$scratch/prefix" > /dev/null
DESTDIR="$scratch/destdir" cmake --install build/package > /dev/null
for file in bin/stamprename bin/linesift share/man/man1/stamprename.1.gz share/man/man1/linesift.1.gz; do
  test -f "$scratch/prefix/$file" || { echo "cmake --install --prefix: $file missing"; exit 1; }
  test -f "$scratch/destdir/usr/$file" || { echo "DESTDIR install: usr/$file missing"; exit 1; }
done
echo "cmake --install: prefix and DESTDIR hold both programs and both pages"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package itself is not installed"
  exit 0
fi
if dpkg-query -W stamprename-linesift > /dev/null 2>&1; then
  echo "stamprename-linesift is installed already; leaving it alone"
  exit 1
fi
dpkg -i "$package"
trap 'dpkg -r stamprename-linesift > /dev/null; rm -rf "$scratch"' EXIT

cd "$scratch"
echo "kept" > report.txt
stamprename report.txt 'report-%Y.txt'
test "$(cat report-*.txt)" = kept
printf 'GET /a 200\r\nGET /b 404\r\n' > access.log
status=0
linesift 404 access.log > found || status=$?
test "$status" -eq 1 && test "$(cat found)" = "GET /b 404"
MANWIDTH=80 man linesift | grep -q "copy the lines of a text file"
MANWIDTH=80 man stamprename | grep -q "never replaces anything"
grep -q "^License: MIT" /usr/share/doc/stamprename-linesift/copyright
zcat /usr/share/doc/stamprename-linesift/changelog.gz | grep -q "^stamprename-linesift ($(dpkg-query -W -f='${Version}' stamprename-linesift))"
echo "package: installed, both programs and both manual pages work"
dpkg -r stamprename-linesift
trap 'rm -rf "$scratch"' EXIT
test ! -e /usr/bin/linesift || { echo "linesift still installed after dpkg -r"; exit 1; }
echo "package: removed"
