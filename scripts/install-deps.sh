#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package needed to build, run and test Tomewright.
# Safe to run again; needs root (or sudo).
#
# What the build and the installed program need is read from debian/control (its
# Build-Depends, and the Depends that are packages rather than substitutions), so that
# the package build and a developer's machine never disagree; the list below adds what
# only the tests, the benchmarks, the fuzz harnesses and packaging checks use.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
CONTROL=$HERE/../debian/control

# The packages a field of the control file names: alternatives reduced to their first
# choice, versions, architectures and build profiles left out, debhelper-compat read as
# debhelper.
control_packages() {
  awk -v field="$1" '
    /^[^ \t]/ { inside = (index($0, field ":") == 1); sub("^[^:]*:", "") }
    inside { print }
  ' "$CONTROL" | tr ',' '\n' | sed -e 's/|.*//' -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/<[^>]*>//g' \
    -e 's/^[ \t]*//' -e 's/[ \t]*$//' -e 's/^debhelper-compat$/debhelper/' | grep -v -e '^$' -e '^\$'
}

TEST_PACKAGES="build-essential clang libclang-rt-14-dev libbenchmark-dev poppler-utils epubcheck default-jre-headless
  xvfb xauth x11-utils xdotool openbox imagemagick time file dpkg-dev appstream desktop-file-utils
  lintian debootstrap libmobi-tools default-jdk-headless chromium dbus-daemon"

if [ "${1:-}" = "--list" ]; then
  # One package a line: what this script installs.
  { control_packages Build-Depends; control_packages Depends; printf '%s\n' $TEST_PACKAGES; } | sort -u
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2046
$SUDO apt-get install -y -qq --no-install-recommends \
  $(control_packages Build-Depends) $(control_packages Depends) $TEST_PACKAGES >/dev/null
