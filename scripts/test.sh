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
# And under AddressSanitizer: a worker that touched a destroyed engine shows here; so does
# Pdf2Epub (and the wrapper) reading past what a hostile PDF or record describes. The test
# books are left out there: a sanitized debug build takes minutes over them.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOMEWRIGHT_SANITIZE=address \
  -DTOMEWRIGHT_WITH_UI=OFF -DTOMEWRIGHT_WITH_TOOLS=ON >/dev/null
cmake --build build-asan --target engine_tests pdf2epub_tests pagerecord_tests -j"$(nproc)"
(cd build-asan && ctest -R '^engine\.' --output-on-failure)
(cd build-asan && LSAN_OPTIONS="suppressions=$PWD/../tests/pdf2epub/leak-suppressions.txt" \
  ctest -R '^(pdf2epub|pagerecord)\.' -E 'Corpus/' --output-on-failure -j"$(nproc)")
# The fuzz harnesses: built, not run (scripts/fuzz.sh runs them by hand).
./scripts/fuzz.sh --build-only
