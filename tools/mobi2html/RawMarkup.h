// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Repairs a book's raw markup before it is parsed.
#include <string>
#include <string_view>

namespace mobi2html {

// Returns the markup as valid UTF-8 with duplicate attributes removed:
// - bytes that are not UTF-8 are read as Windows-1252 (the old books' 8-bit encoding);
// - where a tag carries the same attribute twice, the last one is kept. libmobi appends the
//   resolved link or image (href="#...", src="resource...") after the book's original one,
//   while an HTML parser would keep the first.
std::string PrepareMarkup(std::string_view markup);

}  // namespace mobi2html
