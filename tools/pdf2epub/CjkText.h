// SPDX-License-Identifier: GPL-3.0-or-later
// Characters of the scripts that write words without spaces between them (Chinese, Japanese).
#pragma once

#include <string>
#include <string_view>

namespace pdf2epub {

// Han ideographs, kana, CJK punctuation, full-width forms and the radicals.
bool IsCjk(unsigned int codepoint);
// Whether the UTF-8 text ends / starts with such a character.
bool EndsWithCjk(const std::string& text);
bool StartsWithCjk(std::string_view text);

}  // namespace pdf2epub
