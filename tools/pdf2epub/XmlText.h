// Text made safe for XHTML and XML: markup characters escaped, characters that XML
// forbids dropped, broken UTF-8 replaced, typographic ligatures spelt out.
#pragma once

#include <string>

namespace pdf2epub {

std::string XmlEscape(const std::string& text);

}  // namespace pdf2epub
