#!/usr/bin/env python3
"""One batch of books through tomewright-cli, one book at a time (-j 1) against the default
(several at once), in one run. Prints both wall times and their ratio, each tool's share of
the tool time, the peak memory of the whole batch (the program and every tool it runs,
summed over the processes alive at once, sampled every 50 ms), and the check of each EPUB
against its book as a share of that book's conversion time (check_share, built beside the
program).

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


def good_corpus_books():
    corpus = ROOT.parent / "shared" / "corpus"
    if not corpus.is_dir():
        sys.exit(f"no books given and no corpus at {corpus}")
    books = []
    for sidecar in sorted(corpus.glob("*.expected.json")):
        if json.loads(sidecar.read_text()).get("valid"):
            name = sidecar.name[: -len(".expected.json")]
            books += [p for p in corpus.iterdir() if p.stem == name and p.suffix.lower() == ".mobi"]
    return books


def tree_rss_kib(root_pid):
    """Resident memory of root_pid and all its descendants, in KiB."""
    children = {}
    rss = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/statm") as f:
                pages = int(f.read().split()[1])
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        rss[int(entry)] = pages * os.sysconf("SC_PAGE_SIZE") // 1024
    total, stack = 0, [root_pid]
    while stack:
        pid = stack.pop()
        total += rss.get(pid, 0)
        stack += children.get(pid, [])
    return total


def run_batch(cli, books, jobs, log):
    out = tempfile.mkdtemp(prefix="tw-bench-out-")
    args = [str(cli), "--existing=replace", "-o", out] + (["-j", str(jobs)] if jobs else []) + [str(b) for b in books]
    env = dict(os.environ, TW_BENCH_LOG=str(log))
    peak = [0]
    start = time.monotonic()
    process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def sample():
        while process.poll() is None:
            peak[0] = max(peak[0], tree_rss_kib(process.pid))
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    status = process.wait()
    elapsed = time.monotonic() - start
    sampler.join()
    shutil.rmtree(out, ignore_errors=True)
    return elapsed, status, peak[0]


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
    (stage / "core").mkdir()
    for tool in TOOLS:
        wrapper = stage / "core" / tool
        wrapper.write_text(TIMING_WRAPPER.format(real=real_cli.parent / "core" / tool, tool=tool))
        wrapper.chmod(0o755)

    cores = os.cpu_count()
    print(f"{len(books)} books, {cores} cores, {options.rounds} round(s) of each, alternating")
    results = {1: [], 0: []}
    logs = {1: stage / "tools-j1.log", 0: stage / "tools-default.log"}
    for _ in range(options.rounds):
        for jobs in (1, 0):
            results[jobs].append(run_batch(cli, books, jobs, logs[jobs]))

    for jobs, label in ((1, "-j 1"), (0, "default")):
        times = sorted(r[0] for r in results[jobs])
        peak = max(r[2] for r in results[jobs])
        statuses = sorted({r[1] for r in results[jobs]})
        print(f"{label:8s} wall {times[len(times) // 2]:7.2f} s (min {times[0]:.2f}, max {times[-1]:.2f}), "
              f"exit {statuses}, peak memory of the batch {peak / 1024:.0f} MiB")
        per_tool = {t: [0.0, 0] for t in TOOLS}
        for line in logs[jobs].read_text().splitlines():
            tool, milliseconds, rss = line.split()
            per_tool[tool][0] += int(milliseconds) / 1000
            per_tool[tool][1] = max(per_tool[tool][1], int(rss))
        total = sum(v[0] for v in per_tool.values()) or 1.0
        print("         tool time: " + ", ".join(
            f"{t} {v[0]:.1f} s ({100 * v[0] / total:.0f} %, peak {v[1] / 1024:.0f} MiB)" for t, v in per_tool.items()))
    median = lambda jobs: sorted(r[0] for r in results[jobs])[len(results[jobs]) // 2]
    print(f"ratio default / -j 1: {median(0) / median(1):.2f}")
    shutil.rmtree(stage, ignore_errors=True)
    check_share = real_cli.parent / "check_share"
    if check_share.is_file():
        sys.stdout.flush()
        subprocess.run([str(check_share)] + [str(b) for b in books], check=False)
    else:
        print(f"{check_share} not built: no figures for the check")


if __name__ == "__main__":
    main()
