#!/usr/bin/env python3
"""End-to-end checks of the whole chain on the test books.

usage:
  corpus_e2e.py convert CLI CORPUS OUTDIR      one batch over every book of CORPUS into OUTDIR
  corpus_e2e.py good NAME CORPUS OUTDIR FIDELITY  checks the EPUB of a readable book
  corpus_e2e.py bad NAME CORPUS OUTDIR         checks that a bad input left no EPUB

The batch runs once (a CTest fixture); the checks read its results.
"""
import glob, json, os, re, shutil, subprocess, sys, zipfile

ROMAN_CHAPTER = re.compile(r"^[IVXLC]+(:|$)")
# Paragraph F1 every book reaches, but for these, with the reason.
PARAGRAPH_F1 = 0.99
PARAGRAPH_F1_SHORT = {
    # Its reference text holds only the start of the book: the rest, a C header kept as
    # preformatted lines, counts line by line as paragraphs the reference does not have.
    "libmobi-sample-palmdoc-textread": 0.55,
    # A C header file set as preformatted text: the page geometry joins its lines.
    "libmobi-sample-cp1252": 0.91,
}


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this suite


def convert(cli, corpus, outdir):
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


def sidecar(corpus, name):
    with open(os.path.join(corpus, name + ".expected.json"), encoding="utf-8") as f:
        return json.load(f)


def good(name, corpus, outdir, fidelity):
    epub = os.path.join(outdir, name + ".epub")
    if not os.path.isfile(epub):
        fail(f"no EPUB for {name}")
    check = subprocess.run(["java", "-jar", "/usr/bin/epubcheck", epub],
                           capture_output=True, text=True, timeout=600)
    report = check.stdout + check.stderr
    if check.returncode != 0 or re.search(r"^(ERROR|FATAL)", report, re.M):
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
        convert(argv[2], argv[3], argv[4])
    elif cmd == "good":
        good(argv[2], argv[3], argv[4], argv[5])
    elif cmd == "bad":
        bad(argv[2], argv[3], argv[4])
    else:
        fail("unknown command " + cmd)
    print("ok")


if __name__ == "__main__":
    main(sys.argv)
