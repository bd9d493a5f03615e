#!/bin/sh
# Installs every Debian package the project needs to build, test and run.
set -eu

# clang and libclang-rt-dev (libFuzzer and the sanitizer runtimes, only
# recommended by clang) build the fuzz targets.

PACKAGES="build-essential cmake git pkg-config ca-certificates \
  libsdl2-dev libpng-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
  unifont freedoom xvfb xauth \
  clang libclang-rt-dev"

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
