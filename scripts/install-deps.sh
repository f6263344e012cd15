#!/bin/sh
# Installs every Debian package needed to build, run and test Tomewright.
# Safe to run again; needs root (or sudo).
set -eu
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config ninja-build clang libclang-rt-14-dev \
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev \
  qt6-base-dev qt6-base-dev-tools libgl-dev libqt6svg6 \
  libmobi-dev libxml2-dev libpoppler-glib-dev libpoppler-private-dev libjpeg-dev libgif-dev libglib2.0-dev libcairo2-dev libzip-dev libqpdf-dev unicode-data \
  wkhtmltopdf bubblewrap poppler-utils \
  epubcheck default-jre-headless python3 \
  xvfb xauth x11-utils xdotool openbox imagemagick fonts-dejavu-core fonts-noto-cjk time dbus-daemon \
  help2man file dpkg-dev appstream desktop-file-utils lintian \
  >/dev/null
