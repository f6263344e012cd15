// SPDX-License-Identifier: GPL-3.0-or-later
// The reflowable pieces the converter writes: paragraphs, headings and images.
#pragma once

#include <string>
#include <vector>

#include "tools/pdf2epub/ListMarker.h"
#include "tools/pdf2epub/PageModel.h"

namespace pdf2epub {

struct Block {
    enum class Kind { Paragraph, Heading, Image };
    Kind kind = Kind::Paragraph;
    int level = 0;              // headings: 1 (largest) and up
    std::vector<TextRun> runs;  // paragraphs and headings
    std::string imageHref;      // images
    double widthPercent = 100;  // images: share of the text column they took
    std::vector<int> anchors;   // link targets at the start of the block
    // Paragraphs: how the block is set off from the one before it.
    bool lineBreakBefore = false;  // only by a line break, as the lines of a poem are
    bool lineBreakAfter = false;   // and from the one after it
    bool spaceBefore = false;      // by an empty line, as stanzas and sections are
    // Paragraphs that are items of a list: the marker begins their text.
    ListMarker marker;
    int listDepth = 1;          // list items: 1 for an item of an outer list, 2 inside it...
    bool quoted = false;        // part of a block quote
    bool preformatted = false;  // a line of preformatted text, kept as it is set
    // Paragraphs that are cells of a table: the cell goes on the table's row, begins a row,
    // or begins a table.
    enum class Cell { None, Next, Row, Table };
    Cell cell = Cell::None;

    std::string Text() const;
};

class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual void Cover(const PlacedImage& image) = 0;
    virtual void Emit(Block block) = 0;
};

}  // namespace pdf2epub
