#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds the Debian package the way a distribution would, and uses it the way a new user
# would, each in a fresh Debian 12 root:
#   1. a minimal root made with debootstrap (kept in ROOTS/base and reused);
#   2. a copy of it with build-essential and the source package's Build-Depends only, in which
#      dpkg-buildpackage -us -uc -b builds the .deb and its -dbgsym as a plain user;
#   3. lintian --pedantic on the result (and its informational and experimental tags);
#   4. another fresh copy in which apt installs the .deb with what it depends on, and a plain
#      user converts a test book with Chinese text, which must come out with all its text.
# Slow (a debootstrap, two rounds of package downloads, a full build): run by hand, as root.
#
# usage: packaging/check-debian-package.sh [ROOTS [BOOK]]
#   ROOTS  folder for the roots and the results, outside the source tree
#          (default /work/pkg-roots)
#   BOOK   the book to convert (default ../shared/corpus/LI-BAI_QUIET-NIGHT-THOUGHT.MOBI)
# Environment: MIRROR (default http://deb.debian.org/debian), JOBS (default 6),
# DEB_BUILD_OPTIONS (default "parallel=$JOBS"; add nocheck to skip the unit tests).
set -eu

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
ROOTS=${1:-/work/pkg-roots}
BOOK=${2:-$SOURCE/../shared/corpus/LI-BAI_QUIET-NIGHT-THOUGHT.MOBI}
MIRROR=${MIRROR:-http://deb.debian.org/debian}
JOBS=${JOBS:-6}
BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$JOBS}

[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot need it)" >&2; exit 2; }
[ -f "$BOOK" ] || { echo "no book at $BOOK" >&2; exit 2; }
mkdir -p "$ROOTS"
ROOTS=$(cd "$ROOTS" && pwd)
case "$ROOTS/" in
"$SOURCE"/*) echo "ROOTS must lie outside the source tree" >&2; exit 2 ;;
esac

BASE=$ROOTS/base
BUILD=$ROOTS/build
RUN=$ROOTS/run
RESULT=$ROOTS/result
MOUNTS=""

step() { printf '\n== %s\n' "$*"; }

# Every mount made here is undone on the way out, whatever happens.
unmount_all() {
    for m in $MOUNTS; do umount -R -l "$m" 2>/dev/null || true; done
}
trap unmount_all EXIT INT TERM

# A root the programs can run in: the kernel's process view and the device nodes; and the
# packages apt downloads, kept in ROOTS/apt-archives for the next root and the next run.
mount_system() {
    mount -t proc proc "$1/proc" && MOUNTS="$1/proc $MOUNTS"
    mount --rbind /dev "$1/dev" && MOUNTS="$1/dev $MOUNTS"
    mkdir -p "$1/dev/shm" "$ROOTS/apt-archives/partial"
    mount --bind "$ROOTS/apt-archives" "$1/var/cache/apt/archives" && MOUNTS="$1/var/cache/apt/archives $MOUNTS"
}

unmount_system() {
    umount -l "$1/var/cache/apt/archives"; umount -R -l "$1/dev"; umount -l "$1/proc"
    MOUNTS=""
}

fresh_copy() {
    rm -rf "$1"
    cp -a "$BASE" "$1"
    cp /etc/resolv.conf "$1/etc/resolv.conf"
}

in_root() {
    root=$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

if [ ! -x "$BASE/usr/bin/apt-get" ]; then
    step "debootstrap bookworm into $BASE"
    rm -rf "$BASE"
    debootstrap --variant=minbase bookworm "$BASE" "$MIRROR" >"$ROOTS/debootstrap.log" 2>&1 ||
        { tail -20 "$ROOTS/debootstrap.log"; exit 1; }
fi

step "build root: build-essential and the Build-Depends only"
fresh_copy "$BUILD"
mount_system "$BUILD"
mkdir -p "$BUILD/build/tomewright"
# The source as the tree holds it now (tracked files and new ones git does not ignore).
(cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$BUILD/build/tomewright"
in_root "$BUILD" apt-get update -qq
in_root "$BUILD" apt-get install -y -qq --no-install-recommends build-essential >/dev/null
in_root "$BUILD" sh -c 'cd /build/tomewright && apt-get build-dep -y -qq --no-install-recommends ./' >/dev/null
echo "packages installed in the build root: $(in_root "$BUILD" dpkg-query -f '.\n' -W | wc -l)"
in_root "$BUILD" useradd --create-home builder
in_root "$BUILD" chown -R builder:builder /build

step "dpkg-buildpackage -us -uc -b (DEB_BUILD_OPTIONS=$BUILD_OPTIONS)"
start=$(date +%s)
if ! chroot --userspec=builder:builder "$BUILD" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/builder \
    LANG=C.UTF-8 DEB_BUILD_OPTIONS="$BUILD_OPTIONS" \
    sh -c 'cd /build/tomewright && dpkg-buildpackage -us -uc -b' >"$ROOTS/build.log" 2>&1; then
    tail -40 "$ROOTS/build.log"
    exit 1
fi
echo "built in $(($(date +%s) - start)) s; the unit tests' summary:"
grep -E '^[0-9]+% tests passed|tests failed out of|No tests were found' "$ROOTS/build.log" || echo "(no tests ran)"
unmount_system "$BUILD"
rm -rf "$RESULT"
mkdir -p "$RESULT"
cp "$BUILD"/build/*.deb "$BUILD"/build/*.changes "$BUILD"/build/*.buildinfo "$RESULT"/
ls -l "$RESULT"
DEB=$(ls "$RESULT"/tomewright_*.deb)
ls "$RESULT"/tomewright-dbgsym_*.deb >/dev/null 2>&1 || { echo "no -dbgsym package" >&2; exit 1; }
dpkg-deb --field "$DEB" Package Version Depends Recommends Homepage

step "lintian --pedantic (then with the informational and experimental tags too)"
# As a plain user, as lintian asks; every tag it prints is listed in the report.
chmod -R a+rX "$RESULT"
tags=$(runuser -u nobody -- lintian --pedantic "$RESULT"/*.changes 2>&1) || true
echo "${tags:-lintian --pedantic: no tag}"
echo "with --display-info --display-experimental:"
runuser -u nobody -- lintian --pedantic --display-info --display-experimental "$RESULT"/*.changes 2>&1 || true

step "run root: apt-get install ./$(basename "$DEB")"
fresh_copy "$RUN"
mount_system "$RUN"
cp "$DEB" "$RUN/tmp/"
in_root "$RUN" apt-get update -qq
before=$(in_root "$RUN" dpkg-query -f '.\n' -W | wc -l)
in_root "$RUN" apt-get install -y -qq "/tmp/$(basename "$DEB")" >/dev/null
after=$(in_root "$RUN" dpkg-query -f '.\n' -W | wc -l)
echo "apt-get installed $((after - before)) packages"
# Each kind of book is known to the desktop, and Tomewright opens it.
for name in book.mobi book.azw3 book.azw book.prc; do
    : > "$RUN/tmp/$name"
    type=$(in_root "$RUN" xdg-mime query filetype "/tmp/$name")
    echo "$name: $type, opened by $(in_root "$RUN" xdg-mime query default "$type")"
done

step "a plain user converts $(basename "$BOOK")"
in_root "$RUN" useradd --create-home reader
mkdir -p "$RUN/home/reader/books"
cp "$BOOK" "$RUN/home/reader/books/"
in_root "$RUN" chown -R reader:reader /home/reader
set +e
output=$(chroot --userspec=reader:reader "$RUN" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/reader \
    LANG=C.UTF-8 tomewright-cli -o /home/reader/epub "/home/reader/books/$(basename "$BOOK")" 2>&1)
status=$?
set -e
echo "$output"
echo "exit status $status"
ls -l "$RUN/home/reader/epub"
[ "$status" -eq 0 ] || exit 1
echo "$output" | grep -q "all text" || { echo "FAIL: the book lost text" >&2; exit 1; }

step "the same book on a system without CJK fonts (fonts-noto-cjk removed by force)"
in_root "$RUN" dpkg --remove --force-depends fonts-noto-cjk >/dev/null 2>&1
set +e
missing=$(chroot --userspec=reader:reader "$RUN" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/reader \
    LANG=C.UTF-8 tomewright-cli --existing=replace -o /home/reader/epub "/home/reader/books/$(basename "$BOOK")" 2>&1)
set -e
echo "$missing"
unmount_system "$RUN"
echo "$missing" | grep -q "Chinese characters could not be drawn: install fonts-noto-cjk" ||
    { echo "FAIL: no warning names the missing fonts" >&2; exit 1; }
echo "ok"
