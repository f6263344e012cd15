// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/CjkText.h"

#include <glib.h>

namespace pdf2epub {

// Classifies code points by fixed Unicode ranges, on which the two tests below rely after decoding
// the last or first character of a UTF-8 text.
bool IsCjk(unsigned int c) {
    return (c >= 0x2E80 && c <= 0x2FDF) ||  // radicals
           (c >= 0x3000 && c <= 0x303F) ||  // CJK punctuation
           (c >= 0x3040 && c <= 0x30FF) ||  // kana
           (c >= 0x3400 && c <= 0x4DBF) ||  // extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||  // unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
           (c >= 0xFF00 && c <= 0xFF60) ||  // full-width forms
           (c >= 0x20000 && c <= 0x3134F);  // supplementary ideographs
}

bool EndsWithCjk(const std::string& text) {
    if (text.empty()) return false;
    // Steps back from the end to the start of the last character, which may take several bytes.
    const char* last = g_utf8_find_prev_char(text.c_str(), text.c_str() + text.size());
    return last && IsCjk(g_utf8_get_char_validated(last, text.c_str() + text.size() - last));
}

bool StartsWithCjk(std::string_view text) {
    // Malformed UTF-8 decodes to a value beyond all the ranges, so it counts as not CJK.
    return !text.empty() && IsCjk(g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace pdf2epub
