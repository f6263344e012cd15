// SPDX-License-Identifier: GPL-3.0-or-later
// Text made safe for XHTML and XML: markup characters escaped, characters that XML
// forbids dropped, broken UTF-8 replaced, typographic ligatures spelt out.
#pragma once

#include <string>

namespace pdf2epub {

std::string XmlEscape(const std::string& text);

// The same text with nothing escaped: characters XML forbids dropped, broken UTF-8
// replaced, line breaks and tabs made spaces, ligatures spelt out. For writers that
// escape markup themselves.
// `keepLineBreaks`: line feeds and tabs stay (preformatted text); otherwise they become spaces.
std::string XmlClean(const std::string& text, bool keepLineBreaks = false);

}  // namespace pdf2epub
