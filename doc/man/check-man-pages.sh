#!/bin/sh
# Formats each man page as man(1) would, with every troff warning on: any
# warning fails, and so does a page that lacks one of the sections a user
# looks for. Exit 77 (skipped) without man.
set -u
command -v man >/dev/null 2>&1 || { echo "check-man-pages: man not found" >&2; exit 77; }
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page" || { echo "$page: no $section section"; status=1; }
  done
done
exit $status
