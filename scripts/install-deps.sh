#!/bin/sh
# Installs every Debian package the project needs to build, test and run.
#
#   scripts/install-deps.sh [--programs]
#
# --programs: only what the programs, tools and their tests need (native and
# sanitizer builds); leaves out clang (the fuzz targets), emscripten and
# chromium (the web page and its tests), tesseract (hanread-bench) and npm:
# about 2 GB less on a bare Debian 12.
set -eu

programs_only=0
case ${1:-} in
  "") ;;
  --programs) programs_only=1 ;;
  -h|--help) sed -n '4,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "install-deps: unknown option '$1' (usage: install-deps.sh [--programs])" >&2; exit 2 ;;
esac

# dpkg-dev: dpkg-shlibdeps, the Depends of the .deb; file: CPack's Debian
# generator runs it on every installed file (it is only recommended, so
# --no-install-recommends never brings it); debootstrap: the Debian 12
# root the .deb is tested in; desktop-file-utils: the desktop entry's check;
# man-db (with groff-base): the man pages' check; libx11-dev: the window test
# reads the window's size hints back from the X server; python3 runs
# tools/fontbuild/make-syllable-frequency.py, which recounts the syllable
# table the HAN.FNT fit weighs by (the build uses the committed table).
PACKAGES="build-essential cmake git pkg-config ca-certificates \
  libsdl2-dev libx11-dev libpng-dev zlib1g-dev libflac-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
  unifont freedoom xvfb xauth \
  dpkg-dev file debootstrap desktop-file-utils man-db python3"
# clang and libclang-rt-dev (libFuzzer and the sanitizer runtimes, only
# recommended by clang) build the fuzz targets; emscripten the web page (it
# brings Debian's node modules, such as acorn, that it needs); chromium runs
# the page's tests in a real browser; tesseract-ocr with its Korean model
# reads the prose that hanread-bench draws with HAN.FNT (no test needs it).
[ "$programs_only" -eq 1 ] || PACKAGES="$PACKAGES clang libclang-rt-dev emscripten chromium \
  tesseract-ocr tesseract-ocr-kor"

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "install-deps: run as root or install sudo" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $PACKAGES
[ "$programs_only" -eq 0 ] || exit 0
# Node.js's own npm where the machine's Node.js came without one.
command -v npm >/dev/null 2>&1 || $SUDO apt-get install -y --no-install-recommends npm

# playwright-core for the browser tests, at the version of web/package-lock.json, into
# the web build folder; it drives Debian's chromium and never downloads a browser.
# Only those tests need it: without it (npm offline) the rest is all installed.
cd "$(dirname "$0")/.."
mkdir -p build-web/npm
cp web/package.json web/package-lock.json build-web/npm/
if ! (cd build-web/npm && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund); then
  echo "install-deps: npm could not install playwright-core into build-web/npm (no network?)." >&2
  echo "install-deps: every package is installed; only the browser tests need it, and they are" >&2
  echo "install-deps: skipped without it (under CI=true they fail). Run this script again to retry." >&2
fi
