#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Overhead of Tomewright's own work around the three tools.

The good test books go once as one batch through tomewright-cli (one book at a time) and
once through the three tools run by hand, one after another, with the same arguments:

    mobi2html BOOK HTMLFOLDER
    wkhtmltopdf --page-width 210 --page-height 297 PAGE PDF
    Pdf2Epub PDF EPUB

The difference is what the program adds: copying the book into its scratch folder, the
GIF-to-JPEG fix-up of the page, starting each tool through its script, waiting for it,
copying the EPUB out and cleaning up. The two runs alternate (--rounds), and the ratio of
the summed wall times is printed. Target: under 3 % extra.

usage: overhead_bench.py [--build BUILD] [--corpus FOLDER] [--rounds N]
"""
import argparse, glob, json, os, platform, re, shutil, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def good_books(corpus):
    books = []
    for sidecar in sorted(glob.glob(os.path.join(corpus, "*.expected.json"))):
        with open(sidecar, encoding="utf-8") as f:
            if not json.load(f).get("valid"):
                continue
        stem = os.path.basename(sidecar)[: -len(".expected.json")]
        books += [p for p in glob.glob(os.path.join(corpus, glob.escape(stem) + ".*"))
                  if p.lower().endswith(".mobi")]
    return books


def run(argv, env):
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env)
    if result.returncode != 0:
        sys.exit(f"{os.path.basename(argv[0])} failed ({result.returncode}):\n"
                 + result.stdout.decode("utf-8", "replace")[-2000:])


def by_hand(core, books, work, env):
    """The three tools on each book, as a person would run them: seconds."""
    start = time.monotonic()
    for i, book in enumerate(books):
        folder = os.path.join(work, f"hand-{i}")
        html = os.path.join(folder, "html")
        stem = os.path.splitext(os.path.basename(book))[0]
        pdf, epub = os.path.join(folder, "book.pdf"), os.path.join(folder, stem + ".epub")
        run([os.path.join(core, "mobi2html"), book, html], env)
        run([os.path.join(core, "wkhtmltopdf"), "--page-width", "210", "--page-height", "297",
             os.path.join(html, stem + ".html"), pdf], env)
        run([os.path.join(core, "Pdf2Epub"), pdf, epub], env)
    return time.monotonic() - start


def through_program(cli, books, work, env):
    """One batch of the same books through tomewright-cli: seconds."""
    out = os.path.join(work, "cli")
    os.makedirs(out, exist_ok=True)
    argv = [cli, "--existing=replace", "-o", out]
    help_text = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
    if re.search(r"(^|\s)-j\b", help_text):
        argv += ["-j", "1"]  # one book at a time, as by hand
    start = time.monotonic()
    run(argv + books, env)
    return time.monotonic() - start


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            model = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return f"{model}, {os.cpu_count()} CPUs, {platform.system()} {platform.release()}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    cli = os.path.join(args.build, "bin", "tomewright-cli")
    core = os.path.join(args.build, "bin", "core")
    books = good_books(args.corpus)
    if not books:
        sys.exit(f"no good test books in {args.corpus}")
    print(f"machine: {machine()}")
    print(f"books: {len(books)} good test books, A4 pages, {args.rounds} rounds")
    hand_total = program_total = 0.0
    with tempfile.TemporaryDirectory(prefix="tomewright-overhead-") as work:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
        # A first pass warms the file cache and the fonts, and is not counted.
        by_hand(core, books[:1], os.path.join(work, "warm"), env)
        for r in range(args.rounds):
            rounds = [("by hand", by_hand, core), ("tomewright-cli", through_program, cli)]
            if r % 2:
                rounds.reverse()
            times = {}
            for name, fn, program in rounds:
                folder = os.path.join(work, f"round-{r}-{name.replace(' ', '-')}")
                os.makedirs(folder)
                times[name] = fn(program, books, folder, env)
                shutil.rmtree(folder)
            hand_total += times["by hand"]
            program_total += times["tomewright-cli"]
            print(f"round {r + 1}: by hand {times['by hand']:.2f} s, "
                  f"tomewright-cli {times['tomewright-cli']:.2f} s, "
                  f"ratio {times['tomewright-cli'] / times['by hand']:.4f}")
    ratio = program_total / hand_total
    print(f"total: by hand {hand_total:.2f} s, tomewright-cli {program_total:.2f} s")
    print(f"ratio {ratio:.4f}: {100 * (ratio - 1):+.2f} % wall time "
          f"({'within' if ratio < 1.03 else 'over'} the 3 % target)")


if __name__ == "__main__":
    main()
