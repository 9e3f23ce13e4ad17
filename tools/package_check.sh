#!/usr/bin/env bash
# Checks the release files of the commit checked out (HEAD; what is not
# committed is not checked): the Debian package and the x86-64 and 32-bit
# x86 Windows zips.
# - Two clean clones of HEAD build them with the README's own commands, a
#   few seconds apart and without SOURCE_DATE_EPOCH, so that CMake dates
#   them by the commit itself; the second clone lies at a longer path, on
#   /dev/shm where that is another file system, and builds in another time
#   zone, with umask 077 and, as root, as the user nobody. Each file must have the same bytes from both, each build's
#   SHA256SUMS must check, and every date in them must be the commit's
#   (the changelog's entry: the release date in CMakeLists.txt), with no
#   link time in the .exe files (tools/release_dates.py).
# - lintian finds no error and no warning in the package, nor in the
#   package of each other Debian architecture built here (the package-ARCH
#   presets, built once); `cmake --install`
#   works with a prefix and with DESTDIR; then (as root) the package
#   installs with dpkg, both programs and `man` run from it, and it is
#   removed again.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse HEAD)
commit_time=$(git log -1 --format=%ct)
version=$(sed -n 's/^project(.* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
release_date=$(sed -n 's/^set(PROJECT_RELEASE_DATE \(.*\))$/\1/p' CMakeLists.txt)
if [ -z "$version" ] || [ -z "$release_date" ]; then
  echo "CMakeLists.txt: no version or no PROJECT_RELEASE_DATE found"
  exit 1
fi
changelog_date=$(date -u -R -d "$release_date")
# The README's commands, and the files each makes.
commands=(
  "cmake --workflow --preset package"
  "cmake --workflow --preset windows-zip"
  "cmake --workflow --preset windows-i686-zip")
files=(
  "build/package/stamprename-linesift_${version}_$(dpkg --print-architecture).deb"
  "build/windows-zip/stamprename-linesift-$version-windows-x86_64.zip"
  "build/windows-i686-zip/stamprename-linesift-$version-windows-i686.zip")
for command in "${commands[@]}"; do
  grep -qF "$command" README.md || { echo "README.md no longer gives $command"; exit 1; }
done

scratch=$(mktemp -d)
second_root=$scratch
cleanup() { rm -rf "$scratch" "$second_root"; }
trap cleanup EXIT
# The second clone lies on another file system where there is one: tmpfs
# lists a directory in another order than ext4 and gives directories other
# sizes.
if [ -d /dev/shm ] && [ -w /dev/shm ] \
  && [ "$(stat -f -c %T /dev/shm)" != "$(stat -f -c %T "$scratch")" ]; then
  second_root=$(mktemp -d -p /dev/shm)
fi
# The second build's user must reach its clone.
chmod 755 "$scratch" "$second_root"
first=$scratch/first
second=$second_root/second-clone-at-a-longer-path

clone_commit() {
  git clone --quiet --no-checkout "$PWD" "$1"
  git -C "$1" checkout --quiet --detach "$commit"
}
# Runs the README's commands in the clone $1 through the command that
# follows (another user, another environment).
build_release_files() {
  local clone=$1 command
  shift
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086 # each command is its words
    if ! (cd "$clone" && "$@" $command) < /dev/null >> "$clone.log" 2>&1; then
      tail -n 40 "$clone.log"
      echo "$command failed in $clone (the whole output: $clone.log)"
      exit 1
    fi
  done
}

start=$(date +%s)
clone_commit "$first"
build_release_files "$first" env -u SOURCE_DATE_EPOCH TZ=UTC
sleep 3
(
  umask 077
  clone_commit "$second"
  if [ "$(id -u)" -eq 0 ]; then
    mkdir "$second_root/home"
    chown -R nobody:nogroup "$second" "$second_root/home"
    build_release_files "$second" runuser -u nobody -- \
      env -u SOURCE_DATE_EPOCH HOME="$second_root/home" TZ=Pacific/Kiritimati
  else
    build_release_files "$second" env -u SOURCE_DATE_EPOCH TZ=Pacific/Kiritimati
  fi
)
second_user=$(if [ "$(id -u)" -eq 0 ]; then echo nobody; else id -un; fi)
echo "built twice from $commit in $(($(date +%s) - start)) s:" \
  "in $first ($(stat -f -c %T "$first")), then in $second ($(stat -f -c %T "$second")," \
  "umask 077, TZ=Pacific/Kiritimati, as $second_user)"

for file in "${files[@]}"; do
  if ! cmp "$first/$file" "$second/$file"; then
    echo "two builds of one commit gave different $(basename "$file") files"
    exit 1
  fi
  # SHA256SUMS lists the file and nothing else, as the README checks it.
  for clone in "$first" "$second"; do
    directory=$(dirname "$clone/$file")
    name=$(basename "$file")
    if ! (cd "$directory" && test "$(cat SHA256SUMS)" = "$(sha256sum "$name")" \
      && sha256sum -c SHA256SUMS > /dev/null); then
      echo "$directory/SHA256SUMS does not list $name alone with its hash:"
      cat "$directory/SHA256SUMS"
      exit 1
    fi
  done
  echo "reproducible: $(basename "$file"), the same bytes from both clones, and in their SHA256SUMS"
done
python3 tools/release_dates.py "$commit_time" "$changelog_date" "${files[@]/#/$first/}"

package=$first/${files[0]}
lintian --fail-on error,warning "$package"
echo "lintian: no error, no warning"

# The package of each other Debian architecture built here, cross-built
# once, named as dpkg names the architecture, and accepted by lintian too.
architectures=(arm64 i386 armhf s390x ppc64el riscv64 mips64el)
for architecture in "${architectures[@]}"; do
  (cd "$first" && cmake --workflow --preset "package-$architecture") < /dev/null > "$first-$architecture.log" 2>&1 &
done
for architecture in "${architectures[@]}"; do
  wait -n || { tail -n 40 "$first"-*.log; echo "a cross-built package failed (logs: $first-*.log)"; exit 1; }
done
for architecture in "${architectures[@]}"; do
  deb=$first/build/package-$architecture/stamprename-linesift_${version}_$architecture.deb
  test -f "$deb" || { echo "no $(basename "$deb")"; exit 1; }
  test "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" || { echo "$deb: not $architecture"; exit 1; }
  lintian --fail-on error,warning "$deb"
  echo "lintian: no error, no warning in $(basename "$deb")"
done

cmake --install "$first/build/package" --prefix "$scratch/prefix" > /dev/null
DESTDIR="$scratch/destdir" cmake --install "$first/build/package" > /dev/null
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
trap 'dpkg -r stamprename-linesift > /dev/null; cleanup' EXIT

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
trap cleanup EXIT
test ! -e /usr/bin/linesift || { echo "linesift still installed after dpkg -r"; exit 1; }
echo "package: removed"
