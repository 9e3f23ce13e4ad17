#!/bin/sh
# Renders a manual page as man(1) would and fails on any warning.
# usage: check_page.sh PAGE
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 > /dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$1" > /dev/null
