#!/bin/sh
# Installs the Debian package into a fresh minimal Debian 12 root, plays an
# installed demo song with talvo-render and renders the installed Korean text
# with plom-render there (the same sound and pixels as the package's own
# programs give outside), purges the package and checks that it left nothing
# behind.
#   scripts/test-deb.sh PACKAGE.deb
#   scripts/test-deb.sh BUILD_DIR      makes the package there first (cpack -G DEB)
# Needs root (debootstrap, chroot, mount) and the Debian mirror this machine's
# apt uses; exits 77 (skipped) without root or debootstrap. The minimal root,
# and the root with the package's dependencies added, are cached as tar files
# in ${PT_DEB_CACHE:-~/.cache/plomtalvo/deb-test}: a run after the first needs
# no network.
set -eu

SUITE=bookworm
PACKAGE=plomtalvo

say() { echo "test-deb: $*"; }
fail() { echo "test-deb: FAILED: $*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "usage: scripts/test-deb.sh PACKAGE.deb | BUILD_DIR" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then say "skipped: needs root (debootstrap, chroot)"; exit 77; fi
if ! command -v debootstrap >/dev/null 2>&1; then
  say "skipped: debootstrap not installed (scripts/install-deps.sh)"; exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/plomtalvo-deb.XXXXXX")
root=$work/root
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

if [ -d "$1" ]; then
  build=$(cd "$1" && pwd)
  say "making the package in $build/deb"
  rm -rf "$build/deb"
  cpack -G DEB -B "$build/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
  set -- "$build"/deb/*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single .deb in $build/deb"
fi
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
say "package $deb"
dpkg-deb -f "$deb" Package Version Depends | sed 's/^/  /'

# The mirror apt uses here (deb822 sources first, then sources.list).
mirror=${PT_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '/^URIs:/ { uri = $2 } /^Suites:/ && / '"$SUITE"'( |$)/ && uri ~ /debian\/?$/ { print uri; exit }')
fi
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list 2>/dev/null |
    awk '$1 == "deb" && $3 == "'"$SUITE"'" { print $2; exit }')
fi
mirror=${mirror:-http://deb.debian.org/debian}

cache=${PT_DEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/plomtalvo/deb-test}
mkdir -p "$cache"
# One run at a time fills the cache (a release and a debug build may test at once).
exec 9>"$cache/lock"
flock 9

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
mount_proc() { mkdir -p "$root/proc" && mount -t proc proc "$root/proc"; }
unmount_proc() { umount "$root/proc"; }
fresh_root() { rm -rf "$root" && mkdir -p "$root" && tar -C "$root" -xf "$1"; }

base=$cache/$SUITE-minbase.tar
if [ ! -f "$base" ]; then
  say "debootstrap $SUITE (minbase) from $mirror"
  debootstrap --variant=minbase "$SUITE" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
  tar -C "$root" -cf "$base.tmp" . && mv "$base.tmp" "$base"
fi

# The dependencies come from the mirror once, and from the cache after that.
depends=$(dpkg-deb -f "$deb" Depends)
key=$(printf '%s' "$depends" | sha256sum | cut -c1-16)
with_deps=$cache/$SUITE-deps-$key.tar
if [ ! -f "$with_deps" ]; then
  say "installing the dependencies into a root from the cache"
  fresh_root "$base"
  mount_proc
  { in_root apt-get update &&
    in_root env DEBIAN_FRONTEND=noninteractive apt-get satisfy -y --no-install-recommends "$depends" &&
    in_root apt-get clean; } >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log"; fail "apt-get satisfy"; }
  unmount_proc
  tar -C "$root" -cf "$with_deps.tmp" . && mv "$with_deps.tmp" "$with_deps"
fi
flock -u 9

fresh_root "$with_deps"
mount_proc

# Everything but the kernel's file systems, the scratch folders and root's
# home (where a program run may keep its settings) and dpkg's own log.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run \
    -o -path ./tmp -o -path ./root -o -path ./var/log \) -prune -o -printf '%y %m %p\n') |
    LC_ALL=C sort >"$1"
}
snapshot "$work/before"

cp "$deb" "$root/tmp/$PACKAGE.deb"
in_root dpkg -i "/tmp/$PACKAGE.deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
say "installed; $(in_root dpkg -L "$PACKAGE" | wc -l) paths"

# In the root: bare names from the installed samples, the text by its path.
in_root sh -c 'cd /tmp && talvo-render --wav /tmp/ode.wav ode.ims demo.bnk' >"$work/talvo.log" 2>&1 ||
  { cat "$work/talvo.log"; fail "talvo-render in the root"; }
in_root plom-render --keys "@/tmp/first.png PgDn @/tmp/second.png" \
  /usr/share/plomtalvo/samples/yetnorae.txt >"$work/plom.log" 2>&1 ||
  { cat "$work/plom.log"; fail "plom-render in the root"; }

# The same programs from the package unpacked here, with an empty home.
dpkg-deb -x "$deb" "$work/unpacked"
mkdir -p "$work/home"
outside() { env -i PATH=/usr/bin:/bin HOME="$work/home" LC_ALL=C.UTF-8 "$@"; }
samples=$work/unpacked/usr/share/plomtalvo/samples
outside "$work/unpacked/usr/bin/talvo-render" --wav "$work/ode.wav" "$samples/ode.ims" "$samples/demo.bnk" \
  >/dev/null 2>&1 || fail "talvo-render of the unpacked package"
outside "$work/unpacked/usr/bin/plom-render" --keys "@$work/first.png PgDn @$work/second.png" \
  "$samples/yetnorae.txt" >/dev/null 2>&1 || fail "plom-render of the unpacked package"
for file in ode.wav first.png second.png; do
  [ -s "$root/tmp/$file" ] || fail "no $file from the installed programs"
  cmp -s "$root/tmp/$file" "$work/$file" || fail "$file differs from the unpacked package's"
done
cmp -s "$root/tmp/first.png" "$root/tmp/second.png" && fail "PgDn did not change the screen"
zcat "$work/unpacked/usr/share/man/man1/plom.1.gz" | grep -q '/usr/share/plomtalvo/ENG\.FNT' ||
  fail "plom.1 does not name the package's font folder"
say "talvo-render: $(wc -c <"$root/tmp/ode.wav") bytes of WAV; plom-render: two pages; both as outside"

in_root dpkg --purge "$PACKAGE" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
snapshot "$work/after"
if ! diff -u "$work/before" "$work/after"; then
  fail "the root differs after the purge (- before the install, + after the purge)"
fi
say "purged; nothing left behind"
say "passed"
