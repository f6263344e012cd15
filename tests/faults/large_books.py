#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Large books made the ordinary way, through the real tools: a dictionary of 20,000
headwords, a table of 10,000 rows and 100,000 short paragraphs, each also at twice its
size. mobi2html writes the page, the wkhtmltopdf wrapper the PDF with its record, and
Pdf2Epub converts it under the address-space limit a conversion gives its tools. Each
converts, with its last words in the EPUB; twice the book takes at most twice Pdf2Epub's
peak memory. Time and peak memory are printed for each run and the ratio for each pair.

usage: large_books.py WORK_FOLDER [CORE_TOOL_FOLDER MAKE_TEST_BOOK]
(the work folder alone: the tools are not built, and the suite is skipped)"""
import os, sys, time, zipfile

from suite_support import Suite, run

SKIPPED = 77
if len(sys.argv) == 2:
    print("skip: the real tools are not built (TOMEWRIGHT_WITH_TOOLS=OFF)")
    sys.exit(SKIPPED)
WORK, CORE, MAKE_BOOK = sys.argv[1:4]
# The address space a conversion gives Pdf2Epub (TOOL_MEMORY_LIMIT).
TOOL_MEMORY_MB = 768
CASE_SECONDS = 600


def convert(root, env, option, count):
    """Book, page, PDF and EPUB of `count`; (problems, Pdf2Epub's seconds, peak MB)."""
    name = f"{option.strip('-')}-{count}"
    book, html, pdf, epub = (os.path.join(root, "books", name + ext) for ext in (".mobi", "", ".pdf", ".epub"))
    # The renderer in parts side by side, as a batch's lone book is: the page of a large book
    # renders in a fraction of the time.
    parts = dict(env, TOMEWRIGHT_RENDER_PARTS=str(max(1, min(8, len(os.sched_getaffinity(0))))))
    for argv in ([MAKE_BOOK, option, str(count), book], [CORE + "/mobi2html", book, html],
                 [CORE + "/wkhtmltopdf", "--page-width", "148", "--page-height", "210",
                  os.path.join(html, name + ".html"), pdf]):
        code, _ = run(argv, parts if argv[0].endswith("/wkhtmltopdf") else env, root + "/make.log")
        if code != 0:
            return [f"{os.path.basename(argv[0])}: exit {code}: {open(root + '/make.log').read()[-400:]!r}"], 0, 0
    begin = time.monotonic()
    code, peak = run(["prlimit", f"--as={TOOL_MEMORY_MB << 20}", "--", CORE + "/Pdf2Epub", pdf, epub], env,
                     root + "/run.log")
    seconds = time.monotonic() - begin
    print(f"     {name}: Pdf2Epub exit {code}, {seconds:.2f} s, peak {peak} MB", flush=True)
    if code != 0:
        return [f"{name}: Pdf2Epub exit {code}: {open(root + '/run.log').read()!r}"], seconds, peak
    with zipfile.ZipFile(epub) as z:
        text = " ".join(z.read(n).decode("utf-8", "replace") for n in z.namelist() if n.endswith(".xhtml"))
    last = {"--headings": f"headword {count}, shortly", "--table-rows": f"total {count}<",
            "--paragraphs": f"Paragraph {count} is short"}[option]
    return ([] if last in text else [f"{name}: {last!r} is not in the EPUB"]), seconds, peak


def pair(option, count):
    def case(root, env):
        problems, seconds, peak = convert(root, env, option, count)
        problems2, seconds2, peak2 = convert(root, env, option, 2 * count)
        problems += problems2
        if peak and peak2:
            print(f"     twice the book: {seconds2 / max(seconds, 0.01):.2f} x the time, {peak2 / peak:.2f} x the peak",
                  flush=True)
            if peak2 > 2 * peak:
                problems.append(f"twice the book took {peak2} MB against {peak} MB")
        return problems, max(peak, peak2)
    return case


suite = Suite(WORK)
for label, option, count in (("a dictionary of 20,000 headwords", "--headings", 20000),
                             ("a table of 10,000 rows", "--table-rows", 10000),
                             ("100,000 short paragraphs", "--paragraphs", 100000)):
    suite.case(label, pair(option, count), CASE_SECONDS, memory_limit=TOOL_MEMORY_MB)
sys.exit(suite.exit_code())
