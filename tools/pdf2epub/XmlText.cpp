#include "tools/pdf2epub/XmlText.h"

#include <glib.h>

#include "tools/linkrecord/Radicals.h"

namespace pdf2epub {

namespace {

const char* LigatureLetters(gunichar c) {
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

bool AllowedInXml(gunichar c) {
    if (c == 0x9 || c == 0xA || c == 0xD) return true;
    if (c < 0x20) return false;
    if (c >= 0x7F && c <= 0x9F) return false;  // C1 controls: allowed by XML, refused by epubcheck
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= 0x10FFFF;
}

}  // namespace

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (*p == '\0') {  // NUL is never allowed in XML
            ++p;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out += "\xEF\xBF\xBD";  // replacement character for a broken byte
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': case '\r': case '\n': out += ' '; break;
            default:
                if (const char* letters = LigatureLetters(c)) {
                    out += letters;
                } else if (const char32_t ideograph = linkrecord::UnifiedIdeograph(c); ideograph != c) {
                    char utf8[8];
                    out.append(utf8, static_cast<size_t>(g_unichar_to_utf8(static_cast<gunichar>(ideograph), utf8)));
                } else if (AllowedInXml(c)) {
                    out.append(p, next);
                }
                break;
        }
        p = next;
    }
    return out;
}

}  // namespace pdf2epub
