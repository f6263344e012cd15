#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""This tree against an older build of it, in one run with the measurements interleaved:
- each book alone through tomewright-cli, the old build against this one, on every CPU and
  under `taskset -c 0,1` (wall seconds, the median of the rounds);
- per book, Pdf2Epub's processor time against the renderer's (the renderer in one part and
  without the sandbox, so that its processor time is counted), this build's and the old
  build's Pdf2Epub on the same PDF;
- per book, the parts a lone book's page is rendered in and the largest part's processor
  time against the average part's;
- the batch of every book with the default -j against -j 1, this build.

Usage: speed_bench.py --baseline OLD_BUILD [--build BUILD] [--rounds N] [BOOK.mobi ...]
OLD_BUILD and BUILD are build folders (with bin/tomewright-cli and bin/core/); the old one
is built by hand from the commit to compare with, for example in a checkout of it beside
this one. Without books it takes the good books of ../shared/corpus (the sidecars say which).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_books import good_corpus_books  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
# A lone book in a batch renders in parts of at least this much markup (the wrapper's
# kPartBytes), on as many cores as are free, once its page holds at least MIN_SPLIT_BYTES
# (kMinSplitPageBytes).
MIN_PART_BYTES = 32 * 1024
MIN_SPLIT_BYTES = 128 * 1024


def run(argv, env=None, cpus=None):
    """Runs argv (under taskset when cpus is given): wall seconds, processor seconds of it
    and the children it waited for, exit status, standard error."""
    if cpus:
        argv = ["taskset", "-c", cpus] + argv
    start = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    err = process.stderr.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = status
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status), err


def lone_book(build, book, cpus):
    out = tempfile.mkdtemp(prefix="tw-speed-out-")
    env = dict(os.environ)
    env.pop("TOMEWRIGHT_RENDER_PARTS", None)
    wall, _, status, _ = run([str(build / "bin" / "tomewright-cli"), "--existing=replace", "-o", out, str(book)],
                             env, cpus)
    shutil.rmtree(out, ignore_errors=True)
    return wall, status


def batch(build, books, jobs):
    out = tempfile.mkdtemp(prefix="tw-speed-out-")
    env = dict(os.environ)
    env.pop("TOMEWRIGHT_RENDER_PARTS", None)
    args = [str(build / "bin" / "tomewright-cli"), "--existing=replace", "-o", out]
    args += (["-j", str(jobs)] if jobs else []) + [str(b) for b in books]
    wall, _, status, _ = run(args, env)
    shutil.rmtree(out, ignore_errors=True)
    return wall, status


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0.0


def machine():
    model = ""
    try:
        model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "")
    except OSError:
        pass
    load = os.getloadavg()
    return (f"{os.cpu_count()} CPUs ({model}), this process may use {len(os.sched_getaffinity(0))}; "
            f"load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} at the start")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True, help="build folder of the older tree")
    parser.add_argument("--build", default=str(ROOT / "build"), help="build folder of this tree")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("books", nargs="*")
    options = parser.parse_args()
    old, new = Path(options.baseline).resolve(), Path(options.build).resolve()
    for build in (old, new):
        for program in ("bin/tomewright-cli", "bin/core/mobi2html", "bin/core/wkhtmltopdf", "bin/core/Pdf2Epub"):
            if not (build / program).is_file():
                sys.exit(f"{build / program} not found: build it first")
    books = [Path(b) for b in options.books] or good_corpus_books()
    print(machine())
    print(f"{len(books)} books, {options.rounds} round(s), old {old}, new {new}")

    work = Path(tempfile.mkdtemp(prefix="tw-speed-"))
    pages = {}
    for book in books:
        html = work / book.stem
        run([str(new / "bin" / "core" / "mobi2html"), str(book), str(html)])
        pages[book] = html / (book.stem + ".html")

    cpu_sets = (("all CPUs", None), ("taskset -c 0,1", "0,1"))
    alone = {(b, c, w): [] for b in books for c, _ in cpu_sets for w in ("old", "new")}
    tools = {b: {"render": [], "new": [], "old": []} for b in books}
    parts = {b: [] for b in books}
    batches = {1: [], 0: []}
    no_sandbox = dict(os.environ, TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX="1")
    for _ in range(options.rounds):
        for book in books:
            for label, cpus in cpu_sets:
                for which, build in (("old", old), ("new", new)):
                    alone[(book, label, which)].append(lone_book(build, book, cpus))
            pdf = work / (book.stem + ".pdf")
            render = run([str(new / "bin" / "core" / "wkhtmltopdf"), "--page-width", "210", "--page-height", "297",
                          str(pages[book]), str(pdf)], dict(no_sandbox, TOMEWRIGHT_RENDER_PARTS="1"))
            tools[book]["render"].append(render[1])
            for which, build in (("new", new), ("old", old)):
                converted = run([str(build / "bin" / "core" / "Pdf2Epub"), str(pdf), str(work / "out.epub")])
                tools[book][which].append(converted[1])
            size = pages[book].stat().st_size
            count = 1 if size < MIN_SPLIT_BYTES else max(1, min(len(os.sched_getaffinity(0)), size // MIN_PART_BYTES))
            if count > 1:
                split = run([str(new / "bin" / "core" / "wkhtmltopdf"), "--page-width", "210", "--page-height",
                             "297", str(pages[book]), str(work / "parts.pdf")],
                            dict(no_sandbox, TOMEWRIGHT_RENDER_PARTS=str(count)))
                found = re.search(r"processor seconds ([0-9. ]+)", split[3])
                if found:
                    parts[book].append([float(x) for x in found.group(1).split()])
        for jobs in (1, 0):
            batches[jobs].append(batch(new, books, jobs))

    print("\neach book alone through tomewright-cli, wall seconds (median): old -> new, ratio (target <= 0.70)")
    worst = {label: 0.0 for label, _ in cpu_sets}
    for book in books:
        cells = []
        for label, _ in cpu_sets:
            before = median(r[0] for r in alone[(book, label, "old")])
            after = median(r[0] for r in alone[(book, label, "new")])
            statuses = {r[1] for w in ("old", "new") for r in alone[(book, label, w)]}
            ratio = after / before if before else 0
            worst[label] = max(worst[label], ratio)
            cells.append(f"{label}: {before:5.2f} -> {after:5.2f} s {ratio:4.2f}" + ("" if statuses == {0} else
                                                                                    f" exit {sorted(statuses)}"))
        print(f"  {book.stem[:40]:40s} " + "; ".join(cells))
    print("  largest ratio: " + ", ".join(f"{label} {worst[label]:.2f}" for label, _ in cpu_sets))

    print("\nPdf2Epub's processor time against the renderer's (one part, no sandbox), median seconds"
          " (target <= 0.25)")
    largest = 0.0
    for book in books:
        render, now, before = (median(tools[book][k]) for k in ("render", "new", "old"))
        ratio = now / render if render else 0
        largest = max(largest, ratio)
        print(f"  {book.stem[:40]:40s} renderer {render:5.2f}  Pdf2Epub {before:5.2f} -> {now:5.2f}"
              f"  ratio {before / render if render else 0:4.2f} -> {ratio:4.2f}")
    print(f"  largest ratio {largest:.2f}")

    print("\nparts of a lone book's page (a page of 128 KB of markup or more, in parts of 32 KB as far as the cores go):"
          " largest part's processor time / average (target <= 1.5)")
    for book in books:
        if not parts[book]:
            print(f"  {book.stem[:40]:40s} one part")
            continue
        spreads = [max(p) / (sum(p) / len(p)) for p in parts[book] if sum(p) > 0]
        print(f"  {book.stem[:40]:40s} {len(parts[book][0])} parts, largest / average {median(spreads):.2f}"
              f" (parts {' '.join(f'{x:.2f}' for x in parts[book][0])} s)")

    one, default = median(r[0] for r in batches[1]), median(r[0] for r in batches[0])
    print(f"\nthe batch of {len(books)} books, this build: -j 1 {one:.2f} s, default {default:.2f} s,"
          f" ratio {default / one if one else 0:.2f}")
    load = os.getloadavg()
    print(f"load average at the end {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
