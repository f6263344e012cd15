// SPDX-License-Identifier: GPL-3.0-or-later
// What the converter reads from one PDF page: text lines with their geometry and
// font style, and the images drawn on the page. Coordinates are PDF points with the
// origin at the top-left corner of the page (y grows downwards).
#pragma once

#include <string>
#include <vector>

namespace pdf2epub {

// A stretch of text in one style.
struct TextRun {
    std::string text;  // UTF-8
    bool bold = false;
    bool italic = false;
    int script = 0;   // 1 raised (superscript), -1 lowered (subscript), 0 on the line
    int link = -1;    // the link target this text leads to, -1 for none
    int anchor = -1;  // a run without text that marks where link target `anchor` is

    bool SameStyle(const TextRun& other) const {
        return bold == other.bold && italic == other.italic && script == other.script && link == other.link;
    }
};

struct TextLine {
    std::vector<TextRun> runs;
    double x0 = 0, x1 = 0;       // left and right edge of the inked text
    double top = 0, bottom = 0;  // upper and lower edge of the glyph boxes
    double size = 0;             // dominant font size of the line
    double firstWordWidth = 0;   // width of the line's first word
    double secondWordX0 = -1;    // left edge of the line's second word, -1 when it has one word
    bool allBold = false;        // every visible character is bold

    std::string Text() const;
};

// An image placed on a page, already stored (see ImageStore).
struct PlacedImage {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // where it is drawn (may reach past the page)
    std::string href;                       // its file inside the book, "" if unusable
    std::string hash;                       // pixel hash: repeated uses compare equal
};

struct PageContent {
    int index = 0;
    double width = 0, height = 0;
    std::vector<TextLine> lines;  // in reading order
    std::vector<PlacedImage> images;
};

}  // namespace pdf2epub
