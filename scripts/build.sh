#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds everything into build/ (the program in build/bin, its tools in
# build/bin/core): the preset "default" of CMakePresets.json.
set -eu
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
