#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the tools' parsers with libFuzzer for a few minutes each: mobi2html's book reading,
# its markup conversion, Pdf2Epub's reading of PDF pages, its reading and placing of the
# link record, and its reading of the page's tree and the chapters rebuilt from it. Run by hand; CI only builds the harnesses (--build-only), so that they keep
# building.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   scripts/fuzz.sh --build-only
#
# Needs clang with libFuzzer and AddressSanitizer (Debian: clang, libclang-rt-14-dev, both in
# scripts/install-deps.sh); installs nothing itself. Builds into build-fuzz/, keeps each
# target's growing corpus in build-fuzz/corpus/TARGET and writes what it finds (crash-*,
# leak-*, timeout-*, oom-*) to build-fuzz/findings/TARGET.
set -eu
cd "$(dirname "$0")/.."
build_only=false
if [ "${1:-}" = "--build-only" ]; then
    build_only=true
    shift
fi
seconds=${1:-240}
[ $# -gt 0 ] && shift
targets=${*:-"fuzz_mobi_book fuzz_mobi_markup fuzz_pdf_pages fuzz_text_places fuzz_page_tree fuzz_book_identity"}

for tool in clang clang++; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "fuzz.sh: $tool is missing; install the Debian packages clang and libclang-rt-14-dev" >&2
        exit 1
    fi
done
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
        clang++ -x c++ -fsanitize=fuzzer,address -o /dev/null - 2>/dev/null; then
    echo "fuzz.sh: clang cannot link libFuzzer; install the Debian package libclang-rt-14-dev" >&2
    exit 1
fi

out=build-fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
if $build_only; then
    exit 0
fi

corpus_dir=$(cmake -L -N build 2>/dev/null | sed -n 's/^TOMEWRIGHT_CORPUS_DIR:PATH=//p')
corpus_dir=${corpus_dir:-../shared/corpus}
ASAN_OPTIONS=detect_leaks=0 "$out/make_fuzz_seeds" "$out/seeds/fuzz_mobi_book" "$out/seeds/fuzz_mobi_markup" "$out/seeds/fuzz_pdf_pages" \
    "$out/seeds/fuzz_text_places" "$out/seeds/fuzz_page_tree"
if [ -d "$corpus_dir" ]; then
    find "$corpus_dir" -maxdepth 1 -iname '*.mobi' -size -2M -exec cp {} "$out/seeds/fuzz_mobi_book/" \;
fi

status=0
for target in $targets; do
    mkdir -p "$out/corpus/$target" "$out/findings/$target"
    echo "== $target: $seconds s"
    # Limits per input: 2 GB of memory and 20 s; an input that takes more is a finding too.
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 "$out/$target" \
            -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -max_len=262144 \
            -artifact_prefix="$out/findings/$target/" -print_final_stats=1 \
            "$out/corpus/$target" "$out/seeds/$target" 2>"$out/$target.log"; then
        status=1
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$out/$target.log" || true
    ls "$out/findings/$target"
done
exit $status
