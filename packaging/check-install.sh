#!/bin/sh
# The install_tree test: installs the build with DESTDIR into a scratch
# folder under the prefix /usr and compares every file and its mode with the
# expected list (one "MODE PATH" a line, PATH below the prefix).
#   check-install.sh BUILD_DIR EXPECTED_LIST
set -eu
build=$1 expected=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/log" 2>&1 ||
  { cat "$scratch/log"; exit 1; }
(cd "$scratch/root/usr" && find . ! -type d -printf '%m %P\n' | LC_ALL=C sort) >"$scratch/got"
# Nothing may land outside the prefix.
(cd "$scratch/root" && find . -mindepth 1 -maxdepth 1 ! -name usr -printf '%P\n') >"$scratch/outside"
status=0
if ! LC_ALL=C sort "$expected" | diff -u - "$scratch/got"; then
  echo "the install differs from $expected (- expected, + installed)"
  status=1
fi
if [ -s "$scratch/outside" ]; then
  echo "installed outside the prefix:"; cat "$scratch/outside"; status=1
fi
# The copyright file is machine-readable, and each file it names is installed.
copyright=$scratch/root/usr/share/doc/plomtalvo/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    { echo "copyright: the first line is no Format line"; status=1; }
  awk '/^Files:/ { f = 1; sub(/^Files:/, ""); print; next }
       /^ / && f { print; next } { f = 0 }' "$copyright" | tr ' ' '\n' | grep -v '^$' >"$scratch/named"
  while read -r pattern; do
    [ "$pattern" = "*" ] && continue
    # shellcheck disable=SC2086
    set -- "$scratch"/root/$pattern
    [ -e "$1" ] || { echo "copyright: $pattern names no installed file"; status=1; }
  done <"$scratch/named"
  # Each licence named by a Files paragraph has its text somewhere.
  for name in $(awk '/^License: [^ ]+$/ { print $2 }' "$copyright" | sort -u); do
    [ "$(grep -c "^License: $name\$" "$copyright")" -ge 2 ] ||
      awk -v n="$name" '$0 == "License: " n { getline; if ($0 !~ /^ /) exit 1 }' "$copyright" ||
      { echo "copyright: no text for the licence $name"; status=1; }
  done
fi
exit $status
