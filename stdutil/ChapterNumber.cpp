// SPDX-License-Identifier: GPL-3.0-or-later
#include "stdutil/ChapterNumber.h"

#include <regex>

// The pattern must cover the whole title but captures just the numeral, so " 12. " gives "12" and
// "Chapter 4" gives nothing.
std::string ChapterNumber(std::string_view title) {
    static const std::regex number(R"(^\s*([IVXLCDM]+|[0-9]+)\.?\s*$)");
    std::match_results<std::string_view::const_iterator> match;
    return std::regex_match(title.begin(), title.end(), match, number) ? match[1].str() : std::string();
}
