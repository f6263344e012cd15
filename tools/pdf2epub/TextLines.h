// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a page's extracted text (one box per character, font ranges) into lines.
#pragma once

#include <string>
#include <vector>

#include "tools/pdf2epub/PageModel.h"

namespace pdf2epub {

struct CharBox {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A range of character indexes [start, end] drawn in one font.
struct FontRange {
    int start = 0, end = 0;
    std::string fontName;
    double size = 0;
};

bool IsBoldFontName(const std::string& name);
bool IsItalicFontName(const std::string& name);

// `text` holds the page's characters with '\n' between lines; `boxes` has one entry per
// character (newlines included). Lines without visible characters are dropped.
std::vector<TextLine> BuildTextLines(const std::string& text, const std::vector<CharBox>& boxes,
                                     const std::vector<FontRange>& fonts);

}  // namespace pdf2epub
