#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a page written by mobi2html against the corpus book's reference text and sidecar.

usage: check_page.py PAGE.html REFERENCE.txt SIDECAR.json

Word recall is measured like the project's EPUB fidelity tool: NFKC, casefold, \\w+ words,
compared as multisets. Prints one line per problem and exits 1 when there is any.
"""
import collections, html.parser, json, os, re, sys, unicodedata

WORD = re.compile(r"\w+", re.UNICODE)
MIN_RECALL = 0.99
EXTENSIONS = {"jpeg": ".jpg", "gif": ".gif", "png": ".png", "bmp": ".bmp"}
MAGIC = {".jpg": b"\xff\xd8\xff", ".gif": b"GIF8", ".png": b"\x89PNG", ".bmp": b"BM"}


def words(text):
    return WORD.findall(unicodedata.normalize("NFKC", text).casefold())


class Page(html.parser.HTMLParser):
    SKIP = {"script", "style", "head", "title"}
    BLOCK = {"p", "div", "br", "li", "h1", "h2", "h3", "h4", "h5", "h6", "tr", "td", "blockquote"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.skip = [], 0
        self.srcs, self.ids, self.hrefs, self.headings = [], set(), [], 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in self.SKIP:
            self.skip += 1
        if tag in self.BLOCK:
            self.parts.append(" ")
        if tag in ("h1", "h2", "h3"):
            self.headings += 1
        if tag == "img":
            self.srcs.append(attrs.get("src", ""))
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and attrs.get("href", "").startswith("#"):
            self.hrefs.append(attrs["href"][1:])

    def handle_endtag(self, tag):
        if tag in self.SKIP and self.skip:
            self.skip -= 1
        if tag in self.BLOCK:
            self.parts.append(" ")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def main():
    page_path, reference_path, sidecar_path = sys.argv[1:4]
    folder = os.path.dirname(page_path)
    raw = open(page_path, encoding="utf-8").read()
    page = Page()
    page.feed(raw)
    sidecar = json.load(open(sidecar_path, encoding="utf-8"))
    problems = []

    reference = collections.Counter(words(open(reference_path, encoding="utf-8").read()))
    got = collections.Counter(words("".join(page.parts)))
    hits = sum(min(n, got[w]) for w, n in reference.items())
    recall = hits / max(1, sum(reference.values()))
    if recall < MIN_RECALL:
        missing = collections.Counter({w: n - got[w] for w, n in reference.items() if n > got[w]})
        problems.append(f"word recall {recall:.4f} < {MIN_RECALL}; most missed: {missing.most_common(8)}")

    # Every image is referenced as src="NAME" with double quotes, NAME a plain file beside the
    # page whose extension matches its bytes.
    for src in page.srcs:
        if "/" in src or not os.path.isfile(os.path.join(folder, src)):
            problems.append(f"image {src!r} is not a file beside the page")
            continue
        if f'src="{src}"' not in raw:
            problems.append(f"image {src!r} is not referenced with double quotes")
        ext = os.path.splitext(src)[1]
        with open(os.path.join(folder, src), "rb") as f:
            if not f.read(8).startswith(MAGIC.get(ext, b"?")):
                problems.append(f"image {src!r}: the bytes do not match the extension")
    referenced = set(page.srcs)
    for kind, expected in sidecar.get("images_referenced_by_text", {}).items():
        have = sum(1 for s in referenced if s.endswith(EXTENSIONS[kind]))
        if have < expected:
            problems.append(f"{kind}: {have} distinct images referenced, the book's text shows {expected}")
    files = [f for f in os.listdir(folder) if f != os.path.basename(page_path)]
    unreferenced = [f for f in files if f not in referenced]
    if unreferenced:
        problems.append(f"files in the folder that the page does not show: {unreferenced[:5]}")

    # Links lead to anchors of the page; the structure survives (headings, chapter pages).
    dangling = [h for h in page.hrefs if h not in page.ids]
    if dangling:
        problems.append(f"{len(dangling)} in-page links without a target, e.g. {dangling[:3]}")
    toc = sidecar.get("toc_entries", 0)
    if toc and page.headings == 0:
        problems.append("the book has a table of contents but the page has no heading elements")
    new_pages = raw.count('newpage"')
    if toc and new_pages < toc - 2:
        problems.append(f"only {new_pages} page starts for {toc} contents entries")
    lang = re.search(r'<html lang="([^"]*)"', raw)
    if not lang or not re.search(r'<meta name="author" content="[^"]*">', raw) or "<title>" not in raw:
        problems.append("the head lacks html lang, meta author or title")

    for p in problems:
        print(p)
    print(f"recall {recall:.4f}, {len(referenced)} images, {page.headings} headings, {len(page.hrefs)} links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
