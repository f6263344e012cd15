#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the stand-in Pdf2Epubs write: an EPUB that holds their input as its page.

usage: standin_epub.py PAGE EPUB

A ZIP archive of stored entries (the page's bytes are in the file as they are, which
tests/support/StandInEpub.h reads back) with a package document that lists the page but whose
reading order is empty, so that the check finds none of the book's text and the book finishes
with a warning."""
import sys, zipfile

page, epub = sys.argv[1], sys.argv[2]
try:
    with open(page, "rb") as f:  # read first: without a page, no EPUB is written at all
        page_bytes = f.read()
except OSError as error:
    sys.exit(f"Pdf2Epub: cannot read {page}: {error.strerror}")
with zipfile.ZipFile(epub, "w", zipfile.ZIP_STORED) as z:
    z.writestr("mimetype", "application/epub+zip")
    z.writestr("META-INF/container.xml",
               '<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" '
               'version="1.0"><rootfiles><rootfile full-path="package.opf" '
               'media-type="application/oebps-package+xml"/></rootfiles></container>')
    z.writestr("package.opf",
               '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">'
               '<manifest><item id="page" href="page.html" media-type="application/xhtml+xml"/></manifest>'
               '<spine/></package>')
    z.writestr("page.html", page_bytes)
