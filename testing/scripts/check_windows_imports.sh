#!/usr/bin/env bash
# Checks that Windows programs stand alone: a PE file that imports no DLL but
# the system's own KERNEL32 and msvcrt, so that nothing of the compiler's
# has to be shipped beside it.
#
# usage: testing/scripts/check_windows_imports.sh PROGRAM.exe...
set -euo pipefail
status=0
for program in "$@"; do
  format=$(x86_64-w64-mingw32-objdump -f "$program" | sed -n 's/.*file format //p')
  case "$format" in
    pei-x86-64|pei-i386) ;;
    *) echo "$program: not a Windows program (format '$format')"; status=1; continue ;;
  esac
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  others=$(grep -viE '^(KERNEL32|msvcrt)\.dll$' <<< "$dlls" || true)
  if [ -n "$others" ] || [ -z "$dlls" ]; then
    echo "$program ($format) imports:" $dlls
    status=1
  else
    echo "$program ($format): imports" $dlls "only"
  fi
done
exit $status
