// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/VisibleText.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "stdutil/Utf8.h"

namespace mobi2html {

// Tells text that shows something from text that does not, at two levels: a plain test for ASCII
// white space, where empty text counts as blank, and a walk over decoded UTF-8 characters that
// stops at the first visible one.
bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

bool HasVisibleCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0xFFFD;  // a byte that begins no character shows nothing
        const std::size_t length = DecodeUtf8(text, i, code);
        // Steps over at least one byte, so undecodable input cannot stall the loop.
        i += length == 0 ? 1 : length;
        if (code < 0x80) {
            if (std::isgraph(static_cast<unsigned char>(code))) return true;
            continue;
        }
        const bool invisible = code == 0xA0 || code == 0xAD || code == 0x1680 || (code >= 0x2000 && code <= 0x200F) ||
                               (code >= 0x2028 && code <= 0x202F) || (code >= 0x205F && code <= 0x206F) ||
                               code == 0x3000 || code == 0xFEFF || code == 0xFFFD || (code >= 0x80 && code < 0xA0);
        if (!invisible) return true;
    }
    return false;
}

}  // namespace mobi2html
