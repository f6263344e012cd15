// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes what the PDF carries besides the rendered page, with libqpdf: the document
// information dictionary (title, author, subject, keywords, language), an XMP metadata
// packet with the book's whole metadata, the catalog's /Lang, and files embedded beside the
// page (the page's record, the book's contents, the book's own pictures).
#include <string>
#include <utility>
#include <vector>

#include "tools/pagerecord/BookInfo.h"

class QPDF;

namespace wrapper {

struct DocumentInfo {
    pagerecord::BookInfo book;
    std::vector<std::pair<std::string, std::string>> embedded;  // file name, contents
};

// Rewrites the PDF at `path` with `info`: written to a temporary file beside it and renamed
// over it, so the PDF is either the old one or the whole new one. False with the cause in
// `error` when the PDF cannot be read or the new one cannot be written.
bool WriteDocumentInfo(const std::string& path, const DocumentInfo& info, std::string& error);

// Opens the PDF at `path` in `pdf`, warnings kept quiet. One of up to 64 MB is read whole
// into `data` (which must outlive `pdf`) and parsed from memory, without a seek and a read
// of the file for each object; a larger one (a page of many large pictures) is read from
// its file as libqpdf needs it. Throws what libqpdf throws.
void OpenPdf(QPDF& pdf, const std::string& path, std::string& data);

// Adds `info` to an open PDF before it is written (what WriteDocumentInfo adds); throws
// what libqpdf throws.
void ApplyDocumentInfo(QPDF& pdf, const DocumentInfo& info);

// The creators' names as one /Author value ("A; B").
std::string AuthorLine(const pagerecord::BookInfo& book);

}  // namespace wrapper
