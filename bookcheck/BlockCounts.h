// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's blocks by kind (paragraphs, headings by level, list items, cells, quotes, line
// breaks, rules), counted in the book's page and in the EPUB, and the kinds of which the
// EPUB keeps too few.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct _xmlNode;

enum BlockKind : int32_t {
    BLOCK_PARAGRAPH,
    BLOCK_HEADING_1,
    BLOCK_HEADING_2,
    BLOCK_HEADING_3,
    BLOCK_HEADING_4,
    BLOCK_HEADING_5,
    BLOCK_HEADING_6,
    BLOCK_LIST_ITEM,
    BLOCK_CELL,
    BLOCK_QUOTE,
    BLOCK_LINE_BREAK,
    BLOCK_RULE,
    BLOCK_KINDS
};

// Kinds below the bar keep under this many per thousand of the book's (more than 0.5 % lost).
inline constexpr uint32_t CHECK_BLOCK_BAR_PERMILLE = 995;

struct BlockCounts {
    // Blocks of each kind that show something (cells and rules even when empty); for
    // quotations, the paragraphs they hold; for line breaks, the breaks between two lines
    // that hold words, a run of breaks counting once.
    std::array<int64_t, BLOCK_KINDS> count{};
    // The line breaks by place: the words just before and just after each.
    std::unordered_map<std::string, uint32_t> lineBreaks;
};

struct BlockLoss {
    BlockKind kind;
    int64_t nBook = 0;  // blocks of the kind in the book's page
    int64_t nKept = 0;  // of these, how many the EPUB has (at most as many as the book); a
                        // line break is kept where the EPUB breaks the line between the same words
    int64_t Lost() const { return nBook - nKept; }
};

// Every kind the book has, with what the EPUB keeps of it.
std::vector<BlockLoss> CompareBlocks(const BlockCounts& book, const BlockCounts& epub);
// Whether the kind lost more than the bar allows.
bool BelowBlockBar(const BlockLoss& loss);
// The kind's name for `count` of it: "line break", "line breaks", "level-2 headings".
std::string BlockKindName(BlockKind kind, int64_t count);
// A short key for reports: "paragraphs", "headings_2", "line_breaks".
std::string BlockKindKey(BlockKind kind);

namespace bookcheck {

// Which line ends count as line breaks: only <br> (in the book's page, where a break is the
// book's), or any end of a line (in the EPUB, where a reader sees a break either way).
enum class LineBreakSource { LineBreaks, AnyLineEnd };

// Adds the blocks of the tree under `root` (its head and what it hides left out).
void CountBlocks(const _xmlNode* root, BlockCounts& counts, LineBreakSource breaks);

}  // namespace bookcheck
