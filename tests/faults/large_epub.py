#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an EPUB that is valid but large, for the check's limits, a piece at a time (the
writer itself stays small), in place of the stand-in Pdf2Epub's own.

usage: large_epub.py document MEGABYTES EPUB   one text document of that size
       large_epub.py ids COUNT DOCUMENTS EPUB   COUNT ids spread over DOCUMENTS documents"""
import sys, zipfile

CONTAINER = ('<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" '
             'version="1.0"><rootfiles><rootfile full-path="package.opf" '
             'media-type="application/oebps-package+xml"/></rootfiles></container>')
HEAD = '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>'
TAIL = '</body></html>'


def package(names):
    items = "".join(f'<item id="d{i}" href="{n}" media-type="application/xhtml+xml"/>' for i, n in enumerate(names))
    refs = "".join(f'<itemref idref="d{i}"/>' for i in range(len(names)))
    return ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">'
            f'<manifest>{items}</manifest><spine>{refs}</spine></package>')


def write(epub, documents):
    """documents: (name, iterator of text pieces)"""
    with zipfile.ZipFile(epub, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml", CONTAINER)
        z.writestr("package.opf", package([name for name, _ in documents]))
        for name, pieces in documents:
            with z.open(name, "w", force_zip64=True) as out:
                out.write(HEAD.encode())
                for piece in pieces:
                    out.write(piece.encode())
                out.write(TAIL.encode())


def paragraphs(megabytes):
    line = "<p>book a " + "word " * 18 + "</p>\n"
    for _ in range(megabytes * (1 << 20) // len(line)):
        yield line


def ids(first, count):
    for i in range(first, first + count, 1000):
        yield "".join(f'<p id="i{j}">w</p>' for j in range(i, min(i + 1000, first + count)))


if sys.argv[1] == "document":
    write(sys.argv[3], [("big.xhtml", paragraphs(int(sys.argv[2])))])
elif sys.argv[1] == "ids":
    count, parts = int(sys.argv[2]), int(sys.argv[3])
    each = count // parts
    write(sys.argv[4], [(f"part{k}.xhtml", ids(k * each, each)) for k in range(parts)])
else:
    sys.exit(f"unknown kind {sys.argv[1]}")
