#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end checks of the whole chain on the test books.

usage:
  corpus_e2e.py convert CLI CORPUS OUTDIR CLASSPATH
                                               one batch over every book of CORPUS into OUTDIR,
                                               then epubcheck over every good book's EPUB
  corpus_e2e.py good NAME CORPUS OUTDIR FIDELITY MOBI2HTML  checks the EPUB of a readable book
  corpus_e2e.py bad NAME CORPUS OUTDIR         checks that a bad input left no EPUB

The batch runs once (a CTest fixture), and epubcheck once over all its EPUBs (EpubCheckMany on
CLASSPATH: a Java virtual machine's start costs more than checking a book); the checks of each
book read their results.
"""
import glob, html.parser, json, os, re, shutil, subprocess, sys, tempfile, unicodedata, zipfile

ROMAN_CHAPTER = re.compile(r"^[IVXLC]+(:|$)")
# Paragraph F1 every book reaches, but for these, with the reason.
PARAGRAPH_F1 = 0.99
PARAGRAPH_F1_SHORT = {
    # Its reference text holds only the start of the book: the rest, a C header kept as
    # preformatted lines, counts line by line as paragraphs the reference does not have.
    "libmobi-sample-palmdoc-textread": 0.55,
    # Its reference text sets the first item of a nested list on the line of the item that
    # holds the list ("reading and parsing: some older text..."); the book, and so the EPUB,
    # has them as two blocks. One paragraph start in seventeen is 0.09 of F1. (Its C header is
    # one line in the book itself and in the reference alike.)
    "libmobi-sample-cp1252": 0.91,
}


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this suite


def good_books(corpus):
    """The names of the books whose sidecar says they convert."""
    names = []
    for path in sorted(glob.glob(os.path.join(corpus, "*.expected.json"))):
        name = os.path.basename(path)[:-len(".expected.json")]
        if sidecar(corpus, name).get("valid"):
            names.append(name)
    return names


def check_epubs(classpath, corpus, outdir):
    """epubcheck over the EPUB of every good book in one run; each book's report goes to
    NAME.epubcheck in OUTDIR, its first line the checker's status for it."""
    epubs = [os.path.join(outdir, name + ".epub") for name in good_books(corpus)]
    present = [e for e in epubs if os.path.isfile(e)]
    if not present:
        return
    run = subprocess.run(["java", "-cp", classpath, "EpubCheckMany"] + present,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=900)
    reports = {}
    book = None
    for line in run.stdout.splitlines():
        if line.startswith("@@epubcheck-book "):
            book = line[len("@@epubcheck-book "):]
            reports[book] = ["", []]
        elif line.startswith("@@epubcheck-status ") and book is not None:
            reports[book][0] = line[len("@@epubcheck-status "):]
        elif book is not None:
            reports[book][1].append(line)
    for epub in present:
        status, lines = reports.get(epub, ["missing", [run.stdout[-3000:], run.stderr[-3000:]]])
        with open(epub[:-len(".epub")] + ".epubcheck", "w", encoding="utf-8") as f:
            f.write(f"status {status}\n" + "\n".join(lines) + "\n")


def convert(cli, corpus, outdir, classpath):
    if not os.path.isdir(corpus):
        print(f"test books not found: {os.path.normpath(corpus)} is missing")
        sys.exit(SKIPPED)
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    books = sorted(glob.glob(os.path.join(corpus, "*.mobi")) + glob.glob(os.path.join(corpus, "*.MOBI")))
    if not books:
        fail(f"no books in {corpus}")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(outdir, ".scratch"))
    run = subprocess.run([cli, "--existing=replace", "-o", outdir] + books, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1500)
    with open(os.path.join(outdir, "batch.log"), "w") as log:
        log.write(run.stdout + run.stderr)
    print(run.stdout[-4000:], run.stderr[-2000:])
    # The corpus holds bad books, so the batch must report failure, yet go through all books.
    if run.returncode == 0:
        fail("the batch reported success although bad books failed")
    scratch = os.path.join(outdir, ".scratch", "Tomewright")
    left = os.listdir(scratch) if os.path.isdir(scratch) else []
    if left:
        fail(f"scratch files left behind: {left}")
    stray = [f for f in os.listdir(outdir) if f.endswith(".tmp") or f.startswith(".")
             and f != ".scratch"]
    if stray:
        fail(f"temporary files left in the output folder: {stray}")
    check_epubs(classpath, corpus, outdir)


def sidecar(corpus, name):
    with open(os.path.join(corpus, name + ".expected.json"), encoding="utf-8") as f:
        return json.load(f)


class Headings(html.parser.HTMLParser):
    """The headings of a page, in order: the text of each h1 to h6 element that has any. A
    heading that is only a chapter's number ("IV") and a heading of a lower level right after
    it, with no text or image between, are one heading ("IV: The Tearoom")."""
    HIDDEN = {"head", "title", "script", "style"}
    NUMBER = re.compile(r"^\s*([IVXLCDM]+|[0-9]+)\.?\s*$")

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []            # [level, text]
        self.level, self.text, self.hidden = 0, "", 0
        self.between = True        # text or an image since the last heading

    def handle_starttag(self, tag, attrs):
        if tag in self.HIDDEN:
            self.hidden += 1
        elif re.fullmatch(r"h[1-6]", tag) and not self.level:
            self.level, self.text = int(tag[1]), ""
        elif tag == "img":
            self.between = True
        elif tag == "br" and self.level:
            self.text += " "

    def handle_endtag(self, tag):
        if tag in self.HIDDEN:
            self.hidden = max(0, self.hidden - 1)
        elif self.level and tag == f"h{self.level}":
            text = " ".join(self.text.split())
            last = self.found[-1] if self.found else None
            if text and last and not self.between and last[0] < self.level and self.NUMBER.match(last[1]):
                last[1] = self.NUMBER.match(last[1]).group(1) + ": " + text
            elif text:
                self.found.append([self.level, text])
            self.level, self.between = 0, not text

    def handle_data(self, data):
        if self.hidden:
            return
        if self.level:
            self.text += data
        elif data.strip():
            self.between = True


def comparable(title):
    return re.findall(r"\w+", unicodedata.normalize("NFKC", title).casefold())


def book_headings(mobi2html, book):
    """The headings of the page that mobi2html makes of the book."""
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([mobi2html, book, os.path.join(folder, "page")], capture_output=True, text=True,
                             timeout=300)
        pages = glob.glob(os.path.join(folder, "page", "*.html"))
        if run.returncode != 0 or len(pages) != 1:
            fail(f"mobi2html made no page of {book}: {run.stderr}")
        parser = Headings()
        with open(pages[0], encoding="utf-8") as page:
            parser.feed(page.read())
        return [text for _, text in parser.found]


def contents_entries(epub):
    """The titles of the entries of the EPUB's contents (its navigation document's toc)."""
    with zipfile.ZipFile(epub) as z:
        nav = next((n for n in z.namelist() if n.endswith("nav.xhtml")), None)
        if nav is None:
            fail("the EPUB has no navigation document")
        text = z.read(nav).decode("utf-8")
    toc = re.search(r'<nav[^>]*epub:type="toc".*?</nav>', text, re.S)
    if not toc:
        fail("the navigation document has no contents")
    return [html.unescape(re.sub(r"<[^>]+>", "", a)) for a in re.findall(r"<a[^>]*>(.*?)</a>", toc.group(0), re.S)]


def good(name, corpus, outdir, fidelity, mobi2html):
    epub = os.path.join(outdir, name + ".epub")
    if not os.path.isfile(epub):
        fail(f"no EPUB for {name}")
    checked = epub[:-len(".epub")] + ".epubcheck"
    if not os.path.isfile(checked):
        fail(f"epubcheck did not check {name}")
    with open(checked, encoding="utf-8") as f:
        report = f.read()
    if (not report.startswith("status 0\n") or re.search(r"^(ERROR|FATAL)", report, re.M)
            or "No errors or warnings detected" not in report):
        fail("epubcheck:\n" + report[-3000:])
    with zipfile.ZipFile(epub) as z:
        first = z.infolist()[0]
        if first.filename != "mimetype" or first.compress_type != zipfile.ZIP_STORED:
            fail("mimetype is not the first, stored entry")
    meas = subprocess.run([fidelity, epub, os.path.join(corpus, name + ".txt"), "--json"],
                          capture_output=True, text=True, timeout=300)
    if meas.returncode != 0:
        fail("epub-fidelity: " + meas.stderr)
    m = json.loads(meas.stdout)
    print(name, m)
    meta = sidecar(corpus, name)
    images = sum(meta.get("images_referenced_by_text", {}).values())
    chapters = sum(1 for t in meta.get("toc_titles", []) if ROMAN_CHAPTER.match(t))
    problems = []
    if m["word_recall"] < 0.98:
        problems.append(f"word recall {m['word_recall']}")
    if m["shingle_recall"] < 0.98:
        problems.append(f"shingle recall {m['shingle_recall']}")
    if m["image_files"] < images:
        problems.append(f"{m['image_files']} image files, book has {images}")
    if m["image_elements"] < images:
        problems.append(f"{m['image_elements']} image elements, book has {images}")
    if m["toc_entries"] < chapters:
        problems.append(f"{m['toc_entries']} contents entries, book has {chapters} chapters")
    if not m["reflowable"]:
        problems.append("fixed layout")
    # The book's own links (notes, back-links, contents page, cross-references) survive, and
    # every link in the EPUB leads somewhere.
    kept = meta.get("internal_links", 0)
    if m["links_resolved"] < kept:
        problems.append(f"{m['links_resolved']} working internal links, the book has {kept}")
    floor = PARAGRAPH_F1_SHORT.get(name, PARAGRAPH_F1)
    if m["paragraph_f1"] < floor:
        problems.append(f"paragraph F1 {m['paragraph_f1']}, at least {floor} expected")
    if m["links_resolved"] != m["internal_links"]:
        problems.append(f"{m['internal_links'] - m['links_resolved']} of {m['internal_links']} links lead nowhere")
    # The contents are the book's own index, its titles in its order, where it has one; else
    # the book's headings, each once, in the book's order (a book without headings gets one
    # entry, its title, since a book's contents cannot be empty).
    entries = contents_entries(epub)
    own = meta.get("toc_titles", [])
    if own:
        if [comparable(t) for t in entries] != [comparable(t) for t in own]:
            problems.append(f"contents entries {entries} are not the book's own {own}")
    else:
        books = glob.glob(os.path.join(corpus, glob.escape(name) + ".*"))
        book = next(b for b in books if b.lower().endswith(".mobi"))
        headings = book_headings(mobi2html, book)
        if headings and [comparable(t) for t in entries] != [comparable(t) for t in headings]:
            problems.append(f"contents entries {entries} are not the book's headings {headings}")
    if problems:
        fail(", ".join(problems))


def bad(name, corpus, outdir):
    left = [f for f in os.listdir(outdir) if f.startswith(name)]
    if left:
        fail(f"a bad input left output files: {left}")
    with open(os.path.join(outdir, "batch.log"), encoding="utf-8", errors="replace") as f:
        log = f.read()
    if not re.search(re.escape(name) + r".*Failed", log):
        fail(f"the batch did not report {name} as failed")


def main(argv):
    cmd = argv[1]
    if cmd == "convert":
        convert(argv[2], argv[3], argv[4], argv[5])
    elif cmd == "good":
        good(argv[2], argv[3], argv[4], argv[5], argv[6])
    elif cmd == "bad":
        bad(argv[2], argv[3], argv[4])
    else:
        fail("unknown command " + cmd)
    print("ok")


if __name__ == "__main__":
    main(sys.argv)
