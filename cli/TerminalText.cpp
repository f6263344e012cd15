// Escaping control characters and broken UTF-8 for the terminal.
#include "cli/TerminalText.h"

#include <cstdio>

namespace {

std::string HexEscape(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// Length of the valid UTF-8 sequence at text[pos], 0 when there is none.
size_t SequenceLength(const std::string& text, size_t pos)
{
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || pos + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) & 0xc0) != 0x80)
            return 0;
    }
    return length;
}

}  // namespace

std::string EscapeForTerminal(const std::string& text)
{
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        size_t length = SequenceLength(text, pos);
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
            case '\\': out += "\\\\"; break;
            default: out += (c < 0x20 || c == 0x7f) ? HexEscape(c) : std::string(1, static_cast<char>(c));
            }
        } else if (c == 0xc2 && static_cast<unsigned char>(text[pos + 1]) < 0xa0) {
            out += HexEscape(c) + HexEscape(static_cast<unsigned char>(text[pos + 1]));  // a C1 control
        } else {
            out.append(text, pos, length);
        }
        pos += length;
    }
    return out;
}
