#pragma once
// The book's blocks by kind (paragraphs, headings by level, list items, cells, quotes, line
// breaks, rules), counted in the book's page and in the EPUB, and the kinds of which the
// EPUB keeps too few.
#include <array>
#include <cstdint>
#include <string>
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
    std::array<int64_t, BLOCK_KINDS> count{};
};

struct BlockLoss {
    BlockKind kind;
    int64_t nBook = 0;  // blocks of the kind in the book's page
    int64_t nKept = 0;  // of these, how many the EPUB has (at most as many as the book)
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

// Adds the blocks of the tree from `node` on (its head and what it hides left out).
void CountBlocks(const _xmlNode* node, BlockCounts& counts);

}  // namespace bookcheck
