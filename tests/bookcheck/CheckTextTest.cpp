// SPDX-License-Identifier: GPL-3.0-or-later
// The check's figures in words, and the bar below which a finished book carries a warning.
#include <gtest/gtest.h>

#include <tuple>

#include "bookcheck/BookCheck.h"

namespace {

BookCheckResult Figures(uint64_t words, uint64_t found, int32_t links, int32_t kept, int32_t images, int32_t shown,
                        std::vector<std::string> problems = {}) {
    BookCheckResult result;
    result.bChecked = true;
    result.nBookWords = words;
    result.nWordsFound = found;
    result.nBookLinks = links;
    result.nLinksKept = kept;
    result.nBookImages = images;
    result.nEpubImages = shown;
    result.packageProblems = std::move(problems);
    return result;
}

struct TextCase {
    const char* name;
    BookCheckResult result;
    const char* text;
    bool belowBar;
};

TEST(CheckText, FiguresInWordsAndTheBar) {
    BookCheckResult notChecked;
    notChecked.strProblem = "the book's page could not be read";
    const TextCase cases[] = {
        {"whole book", Figures(1000, 1000, 66, 66, 5, 5), "all text, 66 of 66 links, 5 images", false},
        {"one of each", Figures(10, 10, 1, 1, 1, 1), "all text, 1 of 1 link, 1 image", false},
        // A book without links or images says nothing of them.
        {"text only", Figures(10, 10, 0, 0, 0, 0), "all text", false},
        {"text and links lost", Figures(1000, 960, 66, 63, 5, 5), "96 % of the text, 3 links lost, 5 images", true},
        // Just under the bar reads 99.4 %, never rounded up to all.
        {"just under the bar", Figures(1000, 994, 0, 0, 0, 0), "99.4 % of the text", true},
        {"at the bar", Figures(1000, 995, 0, 0, 0, 0), "99.5 % of the text", false},
        {"one word missing of many", Figures(100000, 99999, 0, 0, 0, 0), "99.9 % of the text", false},
        {"an image lost", Figures(10, 10, 0, 0, 2, 1), "all text, 1 image lost", true},
        // More links or images in the EPUB than in the book lose nothing.
        {"extra images", Figures(10, 10, 0, 0, 2, 3), "all text, 2 images", false},
        {"a package rule broken", Figures(10, 10, 0, 0, 0, 0, {"mimetype is not the first entry"}),
         "all text, mimetype is not the first entry", true},
        {"not checked", notChecked, "not checked: the book's page could not be read", true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribeCheck(c.result), c.text);
        EXPECT_EQ(c.result.BelowBar(), c.belowBar);
    }
}

BookCheckResult Blocks(std::initializer_list<std::tuple<BlockKind, int64_t, int64_t>> kinds) {
    BookCheckResult result = Figures(10, 10, 0, 0, 0, 0);
    for (const auto& [kind, book, epub] : kinds) {
        result.bookBlocks.count[kind] = book;
        result.epubBlocks.count[kind] = epub;
        if (kind == BLOCK_LINE_BREAK) {  // line breaks are matched by place
            result.bookBlocks.lineBreaks
                ["a\x1F"
                 "b"] = static_cast<uint32_t>(book);
            result.epubBlocks.lineBreaks
                ["a\x1F"
                 "b"] = static_cast<uint32_t>(epub);
        }
    }
    return result;
}

// Each kind of block is weighed on its own: more than 0.5 % of one kind lost is named, with
// its count grouped by thousands; more of a kind in the EPUB than in the book loses nothing.
TEST(CheckText, BlocksLostAreNamedAboveHalfAPercent) {
    const TextCase cases[] = {
        {"all kept", Blocks({{BLOCK_PARAGRAPH, 2000, 2000}, {BLOCK_LINE_BREAK, 30, 30}}), "all text", false},
        {"line breaks of a play", Blocks({{BLOCK_PARAGRAPH, 500, 500}, {BLOCK_LINE_BREAK, 2240, 0}}),
         "all text, 2,240 line breaks lost", true},
        {"exactly half a percent", Blocks({{BLOCK_PARAGRAPH, 2000, 1990}}), "all text", false},
        {"just over half a percent", Blocks({{BLOCK_PARAGRAPH, 2000, 1989}}), "all text, 11 paragraphs lost", true},
        {"one of few", Blocks({{BLOCK_RULE, 6, 5}}), "all text, 1 rule lost", true},
        {"more in the EPUB", Blocks({{BLOCK_LIST_ITEM, 40, 90}}), "all text", false},
        {"headings by level", Blocks({{BLOCK_HEADING_1, 3, 3}, {BLOCK_HEADING_2, 40, 1}}),
         "all text, 39 level-2 headings lost", true},
        {"several kinds in order", Blocks({{BLOCK_CELL, 1234567, 0}, {BLOCK_QUOTE, 10, 9}, {BLOCK_HEADING_3, 1, 0}}),
         "all text, 1 level-3 heading lost, 1,234,567 table cells lost, 1 quoted paragraph lost", true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribeCheck(c.result), c.text);
        EXPECT_EQ(c.result.BelowBar(), c.belowBar);
    }
}

}  // namespace
