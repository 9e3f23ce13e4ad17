#!/usr/bin/env bash
# Checks that Linux programs need no shared library but the C library: the
# programs' own code uses nothing of the C++ runtime (no exceptions, no
# guarded statics), so that nothing but libc must be installed beside them.
#
# usage: testing/scripts/check_linux_libraries.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
  others=$(grep -vE '^libc\.so\.6$' <<< "$needed" || true)
  if [ -n "$others" ] || [ -z "$needed" ]; then
    echo "$program needs:" $needed
    status=1
  else
    echo "$program: needs" $needed "only"
  fi
done
exit $status
