// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Joins PDFs rendered from the parts of one page into one PDF, their pages in order. The
// first part's document (its information dictionary included) is the base; the pages of
// the others are copied in with what they use (fonts, images). The result has a classic
// cross-reference table. Given the document information, the join adds it before the one
// write of the result: the PDF is read and written once, not joined and then rewritten.
#include <string>
#include <vector>

#include "tools/wkhtmltopdf/PdfMetadata.h"

namespace wrapper {

// False with `error` set when a part cannot be read or the result cannot be written.
// With `info`, the result carries it as WriteDocumentInfo would have added it.
bool JoinPdfs(const std::vector<std::string>& parts, const std::string& output, std::string& error,
              const DocumentInfo* info = nullptr);

}  // namespace wrapper
