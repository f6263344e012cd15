#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and starts the Tomewright window.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/bin/tomewright "$@"
