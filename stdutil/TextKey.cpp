// SPDX-License-Identifier: GPL-3.0-or-later
#include "stdutil/TextKey.h"

// Both functions build their result in one pass over the bytes, without decoding UTF-8.
std::string FoldSpaces(std::string_view text) {
    std::string out;
    bool space = false;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative without the cast and count as
        // control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            // The space is only noted here and written before the next kept byte, so a run at the
            // end adds nothing; one at the start is dropped because out is still empty.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string AlnumKey(std::string_view text, std::size_t limit) {
    std::string out;
    for (const unsigned char c : text) {
        if (out.size() >= limit) break;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
            out += static_cast<char>(c);
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c + ('a' - 'A'));
        else if (c >= 0x80)
            out += static_cast<char>(c);
    }
    return out;
}
