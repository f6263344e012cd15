// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Gathers what the PDF carries besides the rendered page: the book's metadata (from the
// metadata file beside the page, else the page's head), the record of the page's internal
// links and block starts, the book's contents and pictures as files to embed.
#include <string>

#include "tools/wkhtmltopdf/PdfMetadata.h"

namespace wrapper {

DocumentInfo ReadPageExtras(const std::string& page);

}  // namespace wrapper
