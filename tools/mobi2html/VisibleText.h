// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a piece of the book's text shows anything to a reader.
#include <string_view>

namespace mobi2html {

// Whether the text is empty or only (ASCII) white space.
bool IsBlank(std::string_view text);

// Whether the text holds a character a reader sees: not white space, a control character,
// an invisible format character or the replacement character that marks undecodable bytes.
bool HasVisibleCharacter(std::string_view text);

}  // namespace mobi2html
