// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping control characters and broken UTF-8 for the terminal.
#include "cli/TerminalText.h"

#include <cstdio>

#include "stdutil/Utf8.h"

namespace {

// Four characters and the terminator fit the buffer; the padding keeps two digits, so byte 7 gives
// \x07.
std::string HexEscape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

}  // namespace

std::string EscapeForTerminal(const std::string& text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        size_t length = Utf8SequenceLength(text, pos);
        // Only the one bad byte is escaped and passed, so a valid character right after it is
        // still recognised.
        if (length == 0) {
            out += HexEscape(c);
            ++pos;
            continue;
        }
        if (length == 1) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // Doubled so that a name holding a backslash and an n differs from one holding a real
            // newline.
            case '\\': out += "\\\\"; break;
            default: out += (c < 0x20 || c == 0x7f) ? HexEscape(c) : std::string(1, static_cast<char>(c));
            }
        } else if (c == 0xc2 && static_cast<unsigned char>(text[pos + 1]) < 0xa0) {
            // U+009B, stored as c2 9b, comes out as \xc2\x9b, while c2 a0, the no-break space, is
            // kept.
            out += HexEscape(c) + HexEscape(static_cast<unsigned char>(text[pos + 1]));  // a C1 control
        } else {
            out.append(text, pos, length);
        }
        pos += length;
    }
    return out;
}
