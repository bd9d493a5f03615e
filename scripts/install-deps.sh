#!/bin/sh
# Installs every Debian package the project needs to build, test and run.
set -eu

# dpkg-dev: dpkg-shlibdeps, the Depends of the .deb; debootstrap: the Debian 12
# root the .deb is tested in; desktop-file-utils: the desktop entry's check;
# man-db (with groff-base): the man pages' check; libx11-dev: the window test
# reads the window's size hints back from the X server; python3 runs
# tools/fontbuild/make-syllable-frequency.py, which recounts the syllable
# table the HAN.FNT fit weighs by (the build uses the committed table); clang and
# libclang-rt-dev (libFuzzer and the sanitizer runtimes, only recommended by
# clang) build the fuzz targets.
# emscripten: the web page's build (it brings Debian's node modules, such as
# acorn, that it needs); chromium: the page's tests in a real browser.
PACKAGES="build-essential cmake git pkg-config ca-certificates \
  libsdl2-dev libx11-dev libpng-dev zlib1g-dev libflac-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
  unifont freedoom xvfb xauth \
  dpkg-dev debootstrap desktop-file-utils man-db python3 \
  clang libclang-rt-dev emscripten chromium"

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
# Node.js's own npm where the machine's Node.js came without one.
command -v npm >/dev/null 2>&1 || $SUDO apt-get install -y --no-install-recommends npm

# playwright-core for the browser tests, at the version of web/package-lock.json, into
# the web build folder; it drives Debian's chromium and never downloads a browser.
cd "$(dirname "$0")/.."
mkdir -p build-web/npm
cp web/package.json web/package-lock.json build-web/npm/
(cd build-web/npm && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
