#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Books through tomewright-cli, in one run with the measurements interleaved:
- each book alone, rendered in one part (today's way) against in parts on every core;
- the batch of all books one at a time (-j 1) against the default (several at once).
Each measurement is made twice per round: a timed run of the program as it is, which gives
the wall times and their ratios, and an observed run, in which every tool runs under a
timing wrapper and a sampler reads /proc every 20 ms. The observed runs give each tool's
share of the tool time in the batches, the peak memory of the whole batch (the program and
every tool it runs, summed over the processes alive at once) and the largest number of
renderer processes running at once. They are not timed: the sampler and the wrappers take
processor time of their own, more of it when books run side by side.
Then the check of each EPUB against its book as a share of that book's conversion time
(check_share, built beside the program).

Usage: batch_bench.py [--cli PATH] [--rounds N] [BOOK.mobi ...]
Without books it takes the good books of ../shared/corpus (the sidecars say which).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from bench_books import good_corpus_books  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
TOOLS = ("mobi2html", "wkhtmltopdf", "Pdf2Epub")

# Runs the real tool and appends "tool milliseconds maxrss_kib" to the log named by the
# environment (GNU time gives the peak resident size).
TIMING_WRAPPER = """#!/bin/sh
start=$(date +%s%N)
/usr/bin/time -q -f '%M' -o "$0.rss.$$" "{real}" "$@"
status=$?
end=$(date +%s%N)
echo "{tool} $(( (end - start) / 1000000 )) $(cat "$0.rss.$$")" >> "$TW_BENCH_LOG"
rm -f "$0.rss.$$"
exit $status
"""


RENDERER = b"/usr/bin/wkhtmltopdf"


def tree_sample(root_pid):
    """Resident memory of root_pid and all its descendants in KiB, and how many of them
    are the real renderer."""
    children = {}
    rss = {}
    renderers = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/statm") as f:
                pages = int(f.read().split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if f.read().split(b"\0", 1)[0] == RENDERER:
                    renderers.add(int(entry))
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        rss[int(entry)] = pages * os.sysconf("SC_PAGE_SIZE") // 1024
    total, running, stack = 0, 0, [root_pid]
    while stack:
        pid = stack.pop()
        total += rss.get(pid, 0)
        running += pid in renderers
        stack += children.get(pid, [])
    return total, running


def run_batch(cli, books, jobs, log=None, parts=None):
    """One run of the program; returns wall time, exit status, peak memory (KiB) and the
    most renderers at once. parts forces the number of parts of each rendered page. With a
    log the run is observed (the tools' times go to the log, the process tree is sampled);
    without one it is only timed."""
    out = tempfile.mkdtemp(prefix="tw-bench-out-")
    args = [str(cli), "--existing=replace", "-o", out] + (["-j", str(jobs)] if jobs else []) + [str(b) for b in books]
    env = dict(os.environ)
    env.pop("TOMEWRIGHT_RENDER_PARTS", None)
    if log:
        env["TW_BENCH_LOG"] = str(log)
    if parts:
        env["TOMEWRIGHT_RENDER_PARTS"] = str(parts)
    peak = [0, 0]
    start = time.monotonic()
    process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def sample():
        while process.poll() is None:
            rss, renderers = tree_sample(process.pid)
            peak[0] = max(peak[0], rss)
            peak[1] = max(peak[1], renderers)
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    if log:
        sampler.start()
    status = process.wait()
    elapsed = time.monotonic() - start
    if log:
        sampler.join()
    shutil.rmtree(out, ignore_errors=True)
    return elapsed, status, peak[0], peak[1]


def measure(real_cli, observed_cli, books, jobs, log, parts=None):
    """A timed run and an observed one: the wall time and status of the first, the peak
    memory and most renderers at once of the second."""
    elapsed, status, _, _ = run_batch(real_cli, books, jobs, parts=parts)
    _, observed_status, peak, renderers = run_batch(observed_cli, books, jobs, log, parts)
    return elapsed, max(status, observed_status), peak, renderers


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=str(ROOT / "build" / "bin" / "tomewright-cli"))
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("books", nargs="*")
    options = parser.parse_args()
    books = [Path(b) for b in options.books] or good_corpus_books()
    real_cli = Path(options.cli)
    if not real_cli.is_file():
        sys.exit(f"{real_cli} not found: build first")

    # A copy of the program whose core/ holds timing wrappers around the real tools.
    stage = Path(tempfile.mkdtemp(prefix="tw-bench-"))
    cli = stage / "tomewright-cli"
    shutil.copy2(real_cli, cli)
    # The program runs its tools under the guard it finds beside itself.
    shutil.copy2(real_cli.parent / "tomewright-guard", stage / "tomewright-guard")
    (stage / "core").mkdir()
    for tool in TOOLS:
        wrapper = stage / "core" / tool
        wrapper.write_text(TIMING_WRAPPER.format(real=real_cli.parent / "core" / tool, tool=tool))
        wrapper.chmod(0o755)

    cores = os.cpu_count()
    print(f"{len(books)} books, {cores} cores, {options.rounds} round(s) of each, interleaved")
    alone = {(b, p): [] for b in books for p in ("one part", "parts")}
    results = {1: [], 0: []}
    logs = {1: stage / "tools-j1.log", 0: stage / "tools-default.log"}
    scratch_log = stage / "tools-alone.log"
    for _ in range(options.rounds):
        for book in books:
            alone[(book, "one part")].append(measure(real_cli, cli, [book], 0, scratch_log, parts=1))
            alone[(book, "parts")].append(measure(real_cli, cli, [book], 0, scratch_log))
        for jobs in (1, 0):
            results[jobs].append(measure(real_cli, cli, books, jobs, logs[jobs]))

    largest = sorted(books, key=lambda b: b.stat().st_size, reverse=True)[:3]
    print("each book alone: one part against in parts (wall s, most renderers at once)")
    for book in books:
        one, split = alone[(book, "one part")], alone[(book, "parts")]
        ratio = median(r[0] for r in split) / median(r[0] for r in one)
        mark = " (one of the three largest: target <= 0.60)" if book in largest else ""
        print(f"  {book.name[:44]:44s} {median(r[0] for r in one):6.2f} s [{max(r[3] for r in one)}]"
              f" -> {median(r[0] for r in split):6.2f} s [{max(r[3] for r in split)}]  ratio {ratio:.2f}{mark}")

    for jobs, label in ((1, "-j 1"), (0, "default")):
        times = sorted(r[0] for r in results[jobs])
        peak = max(r[2] for r in results[jobs])
        statuses = sorted({r[1] for r in results[jobs]})
        print(f"{label:8s} wall {median(times):7.2f} s (min {times[0]:.2f}, max {times[-1]:.2f}), "
              f"exit {statuses}, peak memory of the batch {peak / 1024:.0f} MiB, "
              f"most renderers at once {max(r[3] for r in results[jobs])}")
        per_tool = {t: [0.0, 0] for t in TOOLS}
        for line in logs[jobs].read_text().splitlines():
            tool, milliseconds, rss = line.split()
            per_tool[tool][0] += int(milliseconds) / 1000
            per_tool[tool][1] = max(per_tool[tool][1], int(rss))
        total = sum(v[0] for v in per_tool.values()) or 1.0
        print("         tool time: " + ", ".join(
            f"{t} {v[0]:.1f} s ({100 * v[0] / total:.0f} %, peak {v[1] / 1024:.0f} MiB)" for t, v in per_tool.items()))
    print(f"ratio default / -j 1: {median(r[0] for r in results[0]) / median(r[0] for r in results[1]):.2f}"
          f" (target <= 0.55); renderers never more than the {cores} cores: "
          f"{'yes' if max(r[3] for rs in list(results.values()) + list(alone.values()) for r in rs) <= cores else 'NO'}")
    shutil.rmtree(stage, ignore_errors=True)
    check_share = real_cli.parent / "check_share"
    if check_share.is_file():
        sys.stdout.flush()
        subprocess.run([str(check_share)] + [str(b) for b in books], check=False)
    else:
        print(f"{check_share} not built: no figures for the check")


if __name__ == "__main__":
    main()
