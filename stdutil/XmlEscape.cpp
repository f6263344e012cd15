// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping text for XML and HTML.
#include "stdutil/XmlEscape.h"

#include "stdutil/Utf8.h"

namespace {

// Tab, line feed and carriage return fall in this range too, so XmlEscaped turns two lines into
// one with no space between them.
bool IsControlCharacter(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string MarkupEscaped(std::string_view text, EscapedQuotes quotes) {
    std::string out;
    out.reserve(text.size() + 8);
    // Going byte by byte cannot split a character, since every byte of a multi-byte UTF-8 sequence
    // is 0x80 or above. An ampersand that already begins an entity is escaped again, so text
    // should pass through here once.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += quotes == EscapedQuotes::None ? "\"" : "&quot;"; break;
        case '\'': out += quotes == EscapedQuotes::Both ? "&apos;" : "'"; break;
        default: out += c;
        }
    }
    return out;
}

std::string XmlEscaped(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        // The control test needs the decoded value: U+0085 is stored as C2 85, and 0x85 is also a
        // valid continuation byte of other characters.
        const size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0) {  // not UTF-8: the byte is dropped
            ++pos;
            continue;
        }
        if (!IsControlCharacter(cp)) kept.append(text, pos, length);
        pos += length;
    }
    return MarkupEscaped(kept, EscapedQuotes::Both);
}
