// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text made comparable: white space folded, or only the letters and digits kept.
#include <cstddef>
#include <string>
#include <string_view>

// `text` with each run of white space and control characters (bytes up to 0x20, and DEL)
// made one space, none at either end.
std::string FoldSpaces(std::string_view text);

// The ASCII letters and digits of `text` in lower case, and every byte of a non-ASCII
// character as it is, at most `limit` bytes: values that compare whatever their spacing,
// punctuation and markup.
std::string AlnumKey(std::string_view text, std::size_t limit = std::string::npos);
