#!/bin/sh
# Builds everything and starts the Tomewright window.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/bin/tomewright "$@"
