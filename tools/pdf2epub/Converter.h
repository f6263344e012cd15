// SPDX-License-Identifier: GPL-3.0-or-later
// The whole conversion of one PDF into one EPUB.
#pragma once

#include <atomic>
#include <string>

namespace pdf2epub {

// Writes the EPUB at `epubPath` (through a temporary file beside it, renamed at the
// end). On failure returns false with a one-line reason and leaves nothing behind.
// `verbose`: notes on standard error about what was left out (a damaged link record).
bool ConvertPdfToEpub(const std::string& pdfPath, const std::string& epubPath, const std::atomic<bool>* cancel,
                      std::string& error, bool verbose = false);

// A well-formed language tag from the PDF's value, or "en".
std::string NormalizeLanguage(const std::string& value);

}  // namespace pdf2epub
