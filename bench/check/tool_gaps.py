#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Where a lone book's time goes between and after the tools, through two builds'
tomewright-cli in turn, several rounds, traced with strace (execve and exit_group only, through
seccomp, so that the tools run at nearly their own speed). Per book and build, the medians of:
the time from Pdf2Epub's exit to the program's exit (check, publish, scratch removal), from
mobi2html's exit to the next tool's guard (runner's end of the tool, page fix-up, next
script), and from the renderer's wrapper's exit to Pdf2Epub's start.

    bench/check/tool_gaps.py --before OLD/build/bin --after build/bin [--rounds N] [BOOK...]

The figures are those of a traced run: each process start costs more than untraced.
"""
import argparse
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_books import good_corpus_books  # noqa: E402


def seconds(line):
    hours, minutes, secs = line.split()[1].split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(secs)


def gaps(bin_dir, book, folder):
    """(after Pdf2Epub, mobi2html to the next guard, renderer to Pdf2Epub) in ms, or None."""
    trace = Path(folder) / "trace"
    out = Path(folder) / "out"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    subprocess.run(["strace", "-f", "--seccomp-bpf", "-tt", "-e", "trace=execve,exit_group", "-o", str(trace),
                    str(Path(bin_dir) / "tomewright-cli"), "-o", str(out), str(book)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    lines = trace.read_text(errors="replace").splitlines()

    def started(tool):
        return [(line.split()[0], seconds(line)) for line in lines if "execve(" in line and f'/{tool}"' in line]

    def ended(pid):
        times = [seconds(line) for line in lines if line.startswith(pid + " ") and "exit_group" in line]
        return times[-1] if times else None

    try:
        pdf2epub, pdf2epub_start = started("Pdf2Epub")[-1]
        mobi2html = started("mobi2html")[-1][0]
        wrapper = started("core/wkhtmltopdf")[0][0]
        program_end = seconds([line for line in lines if "exit_group" in line][-1])
        mobi2html_end = ended(mobi2html)
        next_guard = min(t for _, t in started("tomewright-guard") if t > mobi2html_end)
        return ((program_end - ended(pdf2epub)) * 1000, (next_guard - mobi2html_end) * 1000,
                (pdf2epub_start - ended(wrapper)) * 1000)
    except (IndexError, TypeError, ValueError):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("books", nargs="*", type=Path)
    args = parser.parse_args()
    if not shutil.which("strace"):
        sys.exit("strace is not installed")
    books = args.books or good_corpus_books()
    builds = {"before": args.before, "after": args.after}
    print(f"{'book':<48} {'build':<7} {'after Pdf2Epub':>14} {'mobi2html to next':>17} {'renderer to Pdf2Epub':>20}")
    for book in books:
        results = {name: [] for name in builds}
        with tempfile.TemporaryDirectory(prefix="tw-tool-gaps.") as folder:
            for _ in range(args.rounds):
                for name, bin_dir in builds.items():  # interleaved, so that a busy moment hits both
                    measured = gaps(bin_dir, book, folder)
                    if measured is None:
                        print(f"    {name}: {book.name}: the trace shows no whole run")
                    else:
                        results[name].append(measured)
        for name, runs in results.items():
            if not runs:
                continue
            medians = [statistics.median(run[i] for run in runs) for i in range(3)]
            print(f"{book.name[:48]:<48} {name:<7} {medians[0]:12.1f}ms {medians[1]:15.1f}ms {medians[2]:18.1f}ms")


if __name__ == "__main__":
    main()
