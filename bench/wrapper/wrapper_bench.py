#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The renderer stage alone: the wkhtmltopdf wrapper of this build against another build's, on
each book's page as a lone book in a batch sees it (a folder of core slots, one per usable CPU,
the book's own slot held), on all CPUs and under `taskset -c 0,1`, the rounds interleaved.
Prints per book and CPU set the median wall seconds of each wrapper, the ratio, the parts each
rendered in, and this build's stage times (TOMEWRIGHT_WRAPPER_TIMES=1): the split done, the
renderer started, the rendering ended and the PDF in place, in milliseconds from the
wrapper's start (medians).

Usage: wrapper_bench.py --baseline OLD_BUILD [--build BUILD] [--rounds N] [--two-cpus 0,1]
                        [BOOK.mobi ...]
OLD_BUILD and BUILD are build folders (bin/core/wkhtmltopdf, bin/core/mobi2html). The pages are
made once with this build's mobi2html. Without books it takes the good books of
../shared/corpus.
"""
import argparse
import fcntl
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
STAGES = ("split", "renderer started", "rendered", "done")


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0.0


def cpus_of(cpu_list):
    """The number of CPUs a taskset list names ("0,1", "0-3"); all usable ones for None."""
    if cpu_list is None:
        return len(os.sched_getaffinity(0))
    count = 0
    for item in cpu_list.split(","):
        first, _, last = item.partition("-")
        count += int(last or first) - int(first) + 1
    return count


def render(wrapper, page, cpu_list, work):
    """One run of a wrapper on the page as a lone book: wall seconds, parts, stage times."""
    slots = Path(tempfile.mkdtemp(prefix="slots-", dir=work))
    for i in range(cpus_of(cpu_list)):
        (slots / f"core-{i}").touch()
    own = open(slots / "core-0", "rb")
    fcntl.flock(own, fcntl.LOCK_EX | fcntl.LOCK_NB)
    env = dict(os.environ, TOMEWRIGHT_CORE_SLOTS=str(slots), TOMEWRIGHT_WRAPPER_TIMES="1")
    env.pop("TOMEWRIGHT_RENDER_PARTS", None)
    pdf = work / "out.pdf"
    argv = [str(wrapper), str(page), str(pdf)]
    if cpu_list:
        argv = ["taskset", "-c", cpu_list] + argv
    start = time.monotonic()
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=False)
    wall = time.monotonic() - start
    own.close()
    shutil.rmtree(slots, ignore_errors=True)
    err = done.stderr.decode("utf-8", "replace")
    if done.returncode != 0 or not pdf.is_file():
        sys.exit(f"{wrapper} failed on {page}: {err}")
    pdf.unlink()
    parts = re.search(r"rendered in (\d+) parts", err)
    stages = re.search(r"stages in ms: " + ", ".join(s + r" ([\d.]+)" for s in STAGES), err)
    return wall, int(parts.group(1)) if parts else 1, [float(x) for x in stages.groups()] if stages else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True, help="build folder of the older tree")
    parser.add_argument("--build", default=str(ROOT / "build"), help="build folder of this tree")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--two-cpus", default="0,1", help="the CPUs of the two-CPU runs (taskset -c)")
    parser.add_argument("books", nargs="*")
    options = parser.parse_args()
    old, new = Path(options.baseline).resolve(), Path(options.build).resolve()
    wrappers = {"old": old / "bin" / "core" / "wkhtmltopdf", "new": new / "bin" / "core" / "wkhtmltopdf"}
    for program in list(wrappers.values()) + [new / "bin" / "core" / "mobi2html"]:
        if not program.is_file():
            sys.exit(f"{program} not found: build it first")
    books = [Path(b) for b in options.books] or good_corpus_books()
    load = os.getloadavg()
    print(f"{os.cpu_count()} CPUs, this process may use {len(os.sched_getaffinity(0))}; "
          f"load average {load[0]:.1f} at the start; {options.rounds} rounds; old {old}, new {new}")

    work = Path(tempfile.mkdtemp(prefix="tw-wrapper-bench-"))
    pages = {}
    for book in books:
        folder = work / book.stem
        subprocess.run([str(new / "bin" / "core" / "mobi2html"), str(book), str(folder)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pages[book] = folder / (book.stem + ".html")

    cpu_sets = (("all CPUs", None), ("taskset -c " + options.two_cpus, options.two_cpus))
    runs = {(b, c, w): [] for b in books for c, _ in cpu_sets for w in wrappers}
    for _ in range(options.rounds):
        for book in books:
            for label, cpu_list in cpu_sets:
                for which, wrapper in wrappers.items():
                    runs[(book, label, which)].append(render(wrapper, pages[book], cpu_list, work))
    shutil.rmtree(work, ignore_errors=True)

    print(f"{'book':40} {'CPUs':15} {'old s':>6} {'new s':>6} {'new/old':>7} {'parts':>9}  new stages (ms)")
    for book in books:
        for label, _ in cpu_sets:
            old_runs, new_runs = runs[(book, label, "old")], runs[(book, label, "new")]
            old_wall, new_wall = median([r[0] for r in old_runs]), median([r[0] for r in new_runs])
            parts = f"{median([r[1] for r in old_runs])}->{median([r[1] for r in new_runs])}"
            stages = [r[2] for r in new_runs if r[2]]
            stage_text = ", ".join(f"{name} {median([s[i] for s in stages]):.0f}"
                                   for i, name in enumerate(STAGES)) if stages else "-"
            print(f"{book.stem[:40]:40} {label:15} {old_wall:6.3f} {new_wall:6.3f} "
                  f"{new_wall / old_wall:7.2f} {parts:>9}  {stage_text}")


if __name__ == "__main__":
    main()
