// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/XmlText.h"

#include "stdutil/Utf8.h"
#include "stdutil/XmlEscape.h"
#include "tools/pagerecord/Radicals.h"

namespace pdf2epub {

namespace {

// Null means the character is no ligature and sends XmlClean on to its next test.
const char* LigatureLetters(char32_t c) {
    switch (c) {
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05: return "st";
    case 0xFB06: return "st";
    default: return nullptr;
    }
}

bool AllowedInXml(char32_t c) {
    // These three must be accepted before the next test, which refuses everything below 0x20.
    if (c == 0x9 || c == 0xA || c == 0xD) return true;
    if (c < 0x20) return false;
    if (c >= 0x7F && c <= 0x9F) return false;  // C1 controls: allowed by XML, refused by epubcheck
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= 0x10FFFF;
}

}  // namespace

// Each character takes the first branch that fits it. An a, a carriage return, a line feed and a b
// come out as a, two spaces, b; with `keepLineBreaks` the carriage return still becomes a space
// but the line feed stays.
std::string XmlClean(const std::string& text, bool keepLineBreaks) {
    std::string kept;
    // The spare eighth leaves room for growth: one broken byte becomes the three bytes of U+FFFD.
    kept.reserve(text.size() + text.size() / 8);
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] == '\0') {  // NUL is never allowed in XML
            ++pos;
            continue;
        }
        char32_t c = 0;
        const size_t length = DecodeUtf8(text, pos, c);
        if (length == 0) {
            AppendUtf8(kept, 0xFFFD);  // replacement character for a broken byte
            // Only one byte is skipped, so a valid character right after the broken byte is still
            // read.
            ++pos;
            continue;
        }
        if (keepLineBreaks && (c == '\t' || c == '\n')) {
            kept += static_cast<char>(c);
        } else if (c == '\t' || c == '\r' || c == '\n') {
            kept += ' ';
        } else if (const char* letters = LigatureLetters(c)) {
            kept += letters;
        } else if (const char32_t ideograph = pagerecord::UnifiedIdeograph(c); ideograph != c) {
            AppendUtf8(kept, ideograph);
        } else if (AllowedInXml(c)) {
            kept.append(text, pos, length);
        }
        // A character that no branch took is dropped here, by moving past it unwritten.
        pos += length;
    }
    return kept;
}

std::string XmlEscape(const std::string& text) { return MarkupEscaped(XmlClean(text), EscapedQuotes::Double); }

}  // namespace pdf2epub
