#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Hostile inputs through the real chain: books made by make_test_book, each converted by a
batch of its own of tomewright-cli with the real tools, and a PDF made by make_hostile_pdf
given to Pdf2Epub directly. Each case has its expected outcome and prints its time and peak
memory; none may take over 1 GB or its time limit plus 5 s, or leave anything in scratch or
beside its output that the outcome does not explain.

usage: hostile_inputs.py WORK_FOLDER [CLI PDF2EPUB MAKE_TEST_BOOK MAKE_HOSTILE_PDF]
(the work folder alone: the tools are not built, and the suite is skipped)"""
import os, re, sys, tempfile, zipfile

from suite_support import Suite, run

SKIPPED = 77
if len(sys.argv) == 2:
    print("skip: the real tools are not built (TOMEWRIGHT_WITH_TOOLS=OFF)")
    sys.exit(SKIPPED)
WORK, CLI, PDF2EPUB, MAKE_BOOK, MAKE_PDF = sys.argv[1:6]

# Wall-clock seconds a case may take: far below the tool limits, far above a sound run.
CASE_SECONDS = 60
# The sample book's text around its one picture: it must reach the EPUB whatever is left out.
SAMPLE_TEXT = "begins with a picture"
IMAGE_NAME = re.compile(r"\.(png|jpe?g|gif|bmp|svg)$", re.IGNORECASE)


class Epub:
    """The parts of an EPUB the checks look at: its pictures, its text and its dc:title."""

    def __init__(self, path):
        with zipfile.ZipFile(path) as epub:
            names = epub.namelist()
            self.images = [n for n in names if IMAGE_NAME.search(n)]
            pages = [n for n in names if n.endswith((".xhtml", ".html"))]
            self.text = " ".join(re.sub(r"<[^>]+>", " ", epub.read(n).decode("utf-8", "replace")) for n in pages)
            self.text = re.sub(r"\s+", " ", self.text)
            opf = next(n for n in names if n.endswith(".opf"))
            found = re.search(r"<dc:title[^>]*>(.*?)</dc:title>", epub.read(opf).decode("utf-8"), re.S)
            self.title = found.group(1) if found else None


def finished(check_epub):
    """Finished, one EPUB named after the book in the output folder, checked further."""
    def expect(root, name, code, log):
        epub_name = name + ".epub"
        if code != 0 or f"{name}.mobi: Finished" not in log:
            return [f"not finished: exit {code}: {log!r}"]
        if os.listdir(root + "/out") != [epub_name]:
            return [f"output folder: {os.listdir(root + '/out')}"]
        try:
            epub = Epub(os.path.join(root, "out", epub_name))
        except (zipfile.BadZipFile, StopIteration, UnicodeDecodeError) as error:
            return [f"{epub_name} is no EPUB: {error!r}"]
        problems = [] if SAMPLE_TEXT in epub.text else [f"the book's text is missing: {epub.text[:200]!r}"]
        return problems + check_epub(epub, name)
    return expect


def failed(reason):
    """Failed with `reason`, and nothing in the output folder."""
    def expect(root, name, code, log):
        problems = []
        if code != 1 or f"{name}.mobi: Failed: {reason}" not in log:
            problems.append(f"exit {code}: {log!r}")
        if os.listdir(root + "/out"):
            problems.append(f"output folder: {os.listdir(root + '/out')}")
        return problems
    return expect


def without_pictures(epub, _name):
    return [f"pictures left in: {epub.images}"] if epub.images else []


def with_pictures(epub, _name):
    return [] if epub.images else ["no picture reached the EPUB"]


def with_text(text):
    return lambda epub, _name: [] if text in epub.text else [f"{text!r} is missing"]


def titled_by_file_name(epub, name):
    return [] if epub.title == name else [f"dc:title {epub.title!r}, not {name!r}"]


def book_case(name, options, expect):
    def case(root, env):
        book = os.path.join(root, "books", name + ".mobi")
        code, _ = run([MAKE_BOOK] + options + [book], env, root + "/make.log")
        if code != 0:
            return [f"make_test_book {options}: exit {code}: {open(root + '/make.log').read()!r}"], 0
        code, peak = run([CLI, "-o", root + "/out", book], env, root + "/run.log", timeout=CASE_SECONDS + 5)
        log = open(root + "/run.log").read()
        return expect(root, name, code, log), peak
    return case


def pdf2epub_outcome(root, env, prefix=(), make_options=()):
    """Pdf2Epub on the hostile PDF: exit 0 with the page's text in the EPUB and nothing else
    beside the PDF, or exit 1 with one line and nothing at all beside the PDF."""
    folder = tempfile.mkdtemp(dir=root + "/books")
    pdf, epub = folder + "/in.pdf", folder + "/out.epub"
    code, _ = run([MAKE_PDF] + list(make_options) + [pdf], env, root + "/make.log")
    if code != 0:
        return None, [f"make_hostile_pdf: exit {code}"], 0
    code, peak = run(list(prefix) + [PDF2EPUB, pdf, epub], env, root + "/run.log", timeout=CASE_SECONDS + 5)
    log = open(root + "/run.log").read()
    problems = []
    if code == 0:
        if "Hello hostile world" not in Epub(epub).text:
            problems.append("the page's text is missing")
    elif code != 1 or not log.startswith("Pdf2Epub: ") or log.count("\n") != 1:
        problems.append(f"exit {code}: {log!r}")
    if sorted(os.listdir(folder)) != ["in.pdf", "out.epub"][: 2 if code == 0 else 1]:
        problems.append(f"left beside the PDF: {os.listdir(folder)}")
    return code, problems, peak


def huge_pdf_image(root, env):
    """A PDF of about 1.4 KB declaring a 40000 x 40000 image: the declared size is not
    trusted, and the page's text makes the EPUB."""
    code, problems, peak = pdf2epub_outcome(root, env)
    return problems + ([] if code in (0, None) else ["no EPUB"]), peak


def huge_pdf_image_memory_limits(root, env):
    """The same PDF under memory limits from 16 MB up to the first success: every run ends
    in the EPUB or a clean exit 1, and the smallest limits that let the program load do fail."""
    problems, peak, clean_failures = [], 0, 0
    for megabytes in range(16, 257, 4):
        code, found, used = pdf2epub_outcome(root, env, ["prlimit", f"--as={megabytes << 20}", "--"])
        if code == 127 and "error while loading shared libraries" in open(root + "/run.log").read():
            continue  # the system could not even load the program
        problems += [f"{megabytes} MB: {p}" for p in found]
        peak = max(peak, used)
        clean_failures += code == 1
        if code == 0 or found:
            break
    if code != 0:
        problems.append("no limit up to 256 MB let the EPUB be made")
    if clean_failures == 0:
        problems.append("no limit made the tool fail: the failure path was not taken")
    return problems, peak


def impossible_object_count(root, env):
    """A PDF of about 640 KB whose trailer declares 16777216 objects: refused with a reason
    (or read as far as it holds) without memory for the objects it cannot hold."""
    _, problems, peak = pdf2epub_outcome(root, env, make_options=["--declared-size", "16777216"])
    return problems, peak


def deep_page_breaks(root, env):
    """The wrapper on a page of 100,000 page breaks inside 250 nested <div>s, in parts forced:
    the split costs memory and time in proportion to the page, and the PDF is made."""
    folder = tempfile.mkdtemp(dir=root + "/books")
    page, pdf = folder + "/deep.html", folder + "/deep.pdf"
    with open(page, "w") as f:
        f.write("<html><head><title>Deep</title><style>.newpage{page-break-before:always}</style></head><body>\n")
        f.write("<div>" * 250 + "<p>Hello hostile world</p>\n")
        f.write('<div class="newpage"></div>\n' * 100000)
        f.write("<p>The end</p>" + "</div>" * 250 + "</body></html>\n")
    wrapper = os.path.join(os.path.dirname(PDF2EPUB), "wkhtmltopdf")
    code, peak = run([wrapper, "--page-width", "105", "--page-height", "148", page, pdf],
                     dict(env, TOMEWRIGHT_RENDER_PARTS="8"), root + "/run.log", timeout=CASE_SECONDS + 5)
    log = open(root + "/run.log").read()
    problems = [] if code == 0 and "rendered in" in log and os.path.getsize(pdf) > 0 else [f"exit {code}: {log!r}"]
    return problems, peak


suite = Suite(WORK)
BOOKS = [
    # case, book file name (no extension), make_test_book options, expected outcome
    ("oversized image (PNG declaring 20000 x 20000)", "Oversized Picture", ["--png-size", "20000", "20000"],
     finished(without_pictures)),
    ("50 x 50 table, every cell spanning 999", "Spanning Table", ["--span-table", "50", "999"],
     finished(with_text("r0c0"))),
    ("18,000 references to three GIFs", "Many Pictures", ["--gif-refs", "18000"], finished(with_pictures)),
    ("empty text", "Empty Text", ["--empty-text"], failed("the book has no readable text")),
    ("no title", "Night Thoughts", ["--no-title"], finished(titled_by_file_name)),
]
for label, name, options, expect in BOOKS:
    suite.case(label, book_case(name, options, expect), CASE_SECONDS)
suite.case("Pdf2Epub on a PDF declaring a 40000 x 40000 image", huge_pdf_image, CASE_SECONDS)
suite.case("the same PDF under memory limits from 16 MB up", huge_pdf_image_memory_limits, CASE_SECONDS)
suite.case("Pdf2Epub on a PDF declaring 16777216 objects", impossible_object_count, CASE_SECONDS)
suite.case("the wrapper on 100,000 page breaks in 250 nested divs, parts forced", deep_page_breaks, CASE_SECONDS)
sys.exit(suite.exit_code())
