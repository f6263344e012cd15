#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: the whole suite, then the engine tests again
# under ThreadSanitizer, and the engine's, Pdf2Epub's and the record's tests under
# AddressSanitizer; last, builds the fuzz harnesses (without running them) so that they keep
# building. Each tree is a preset of CMakePresets.json (default, tsan, asan, fuzz). Tests that
# need the real test books (../shared/corpus) skip themselves when that folder is missing.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
# Every test carries one of the labels (ctest -L unit runs the quick ones alone).
unlabelled=$(ctest --test-dir build -N -LE '^(unit|component|e2e|faults)$' | sed -n 's/^Total Tests: //p')
if [ "${unlabelled:-0}" != 0 ]; then
    ctest --test-dir build -N -LE '^(unit|component|e2e|faults)$'
    echo "test.sh: $unlabelled tests carry none of the labels unit, component, e2e, faults" >&2
    exit 1
fi
ctest --preset default -j"$(nproc)"
# CTest lists the skipped tests by name; say why (once per reason).
grep -ho "test books not found: .*" build/Testing/Temporary/LastTest.log 2>/dev/null | sort -u |
  sed 's/^test books not found: /Skipped the tests that need the test books: /' || true

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)"
# setarch -R: gcc 12's ThreadSanitizer cannot map its shadow memory under full ASLR.
setarch "$(uname -m)" -R ctest --preset tsan

# Under AddressSanitizer: a worker that touched a destroyed engine shows here; so does
# Pdf2Epub (and the wrapper) reading past what a hostile PDF or record describes. The test
# books and epubcheck are left out there: a sanitized debug build takes minutes over the
# books, and the validator checks the EPUBs, which the sanitizer does not change.
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)"

# The fuzz harnesses: built, not run (scripts/fuzz.sh runs them by hand).
./scripts/fuzz.sh --build-only
