#!/bin/sh
# Builds everything and runs every test: the whole suite, then the engine tests again
# under ThreadSanitizer and AddressSanitizer; last, builds the fuzz harnesses (without
# running them) so that they keep building. Tests that need the real test books
# (../shared/corpus) skip themselves when that folder is missing.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
# CTest lists the skipped tests by name; say why (once per reason).
grep -ho "test books not found: .*" build/Testing/Temporary/LastTest.log 2>/dev/null | sort -u |
  sed 's/^test books not found: /Skipped the tests that need the test books: /' || true
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOMEWRIGHT_SANITIZE=thread \
  -DTOMEWRIGHT_WITH_UI=OFF -DTOMEWRIGHT_WITH_TOOLS=OFF >/dev/null
cmake --build build-tsan --target engine_tests -j"$(nproc)"
# setarch -R: gcc 12's ThreadSanitizer cannot map its shadow memory under full ASLR.
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1" setarch "$(uname -m)" -R ctest -R '^engine\.' --output-on-failure)
# And under AddressSanitizer: a worker that touched a destroyed engine shows here.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOMEWRIGHT_SANITIZE=address \
  -DTOMEWRIGHT_WITH_UI=OFF -DTOMEWRIGHT_WITH_TOOLS=OFF >/dev/null
cmake --build build-asan --target engine_tests -j"$(nproc)"
(cd build-asan && ctest -R '^engine\.' --output-on-failure)
# The fuzz harnesses: built, not run (scripts/fuzz.sh runs them by hand).
./scripts/fuzz.sh --build-only
