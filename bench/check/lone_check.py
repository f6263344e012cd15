#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Each good test book alone (one book to a run, the default number of jobs), through two
builds' tomewright-cli in turn, several rounds: the median of the book's wall time and of the
report's check_milliseconds per build, and whether the two builds' check figures (everything
but check_milliseconds) agree.

    bench/check/lone_check.py --before OLD/build/bin --after build/bin [--rounds N] [BOOK...]
"""
import argparse
import json
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_books import good_corpus_books  # noqa: E402


def convert(bin_dir, book, folder):
    """One book alone: (wall seconds, the report's check object, "" or how the book ended
    when it did not finish)."""
    report = Path(folder) / "report.json"
    command = [str(Path(bin_dir) / "tomewright-cli"), "--existing=replace", "-o", folder,
               "--report=" + str(report), str(book)]
    start = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = time.monotonic() - start
    book = json.loads(report.read_text())["books"][0]
    ended = "" if book.get("check") else f"{book.get('status')}: {book.get('reason')}"
    return wall, book.get("check") or {}, ended


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("books", nargs="*", type=Path)
    args = parser.parse_args()
    books = args.books or good_corpus_books()
    builds = {"before": args.before, "after": args.after}
    print(f"{'book':<48} {'wall before':>11} {'wall after':>10} {'check before':>12} {'check after':>11}  figures")
    for book in books:
        walls = {name: [] for name in builds}
        checks = {name: [] for name in builds}
        figures = {}
        with tempfile.TemporaryDirectory(prefix="tw-lone-check.") as folder:
            for _ in range(args.rounds):
                for name, bin_dir in builds.items():  # interleaved, so that a busy moment hits both
                    wall, check, ended = convert(bin_dir, book, folder)
                    if ended:
                        print(f"    {name}: {book.name} {ended}")
                        continue
                    walls[name].append(wall)
                    checks[name].append(check.get("check_milliseconds", 0))
                    figures.setdefault(name, set()).add(
                        json.dumps({k: v for k, v in check.items() if k != "check_milliseconds"}, sort_keys=True))
        same = len(figures["before"]) == 1 and figures["before"] == figures["after"]
        print(f"{book.name[:48]:<48} {statistics.median(walls['before']):10.3f}s {statistics.median(walls['after']):9.3f}s"
              f" {statistics.median(checks['before']):10.0f}ms {statistics.median(checks['after']):9.0f}ms"
              f"  {'same' if same else 'DIFFER'}")
        if not same:
            for name in builds:
                for text in sorted(figures[name]):
                    print(f"    {name}: {text}")


if __name__ == "__main__":
    main()
