// SPDX-License-Identifier: GPL-3.0-or-later
// The book's metadata from a PDF: its XMP packet (the whole of a book Tomewright made, the
// Dublin Core properties of one from elsewhere), then its document information dictionary
// for what the packet does not say, then the file's name for a title.
#pragma once

#include <string>

#include "tools/pdf2epub/EpubPackage.h"
#include "tools/pdf2epub/PdfDocument.h"

namespace pdf2epub {

// `modified` is the package's modification time. The identifier is the book's own where
// the PDF carries one, else a name-based UUID of the PDF's bytes, so that the same PDF
// always gives the same identifier.
BookMetadata ReadBookMetadata(const PdfDocument& pdf, const std::string& pdfPath, const std::string& modified);

}  // namespace pdf2epub
