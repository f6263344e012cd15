// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ASCII letters in lower case, for names that compare without case (HTML tags and
// attributes, CSS properties, option values).
#include <string>
#include <string_view>

// `text` with A to Z lowered and every other byte as it is, whatever the locale, so that
// UTF-8 text stays whole.
std::string Lower(std::string_view text);
