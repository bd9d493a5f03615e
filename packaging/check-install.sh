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
exit $status
