#include "bookcheck/BlockCounts.h"

#include <algorithm>

#include "bookcheck/XmlHelpers.h"

namespace {

// The kind of block an element is; BLOCK_KINDS for one that is no block counted here.
BlockKind KindOf(std::string_view name) {
    if (name == "p") return BLOCK_PARAGRAPH;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return static_cast<BlockKind>(BLOCK_HEADING_1 + (name[1] - '1'));
    if (name == "li") return BLOCK_LIST_ITEM;
    if (name == "td" || name == "th") return BLOCK_CELL;
    if (name == "blockquote") return BLOCK_QUOTE;
    if (name == "br") return BLOCK_LINE_BREAK;
    if (name == "hr") return BLOCK_RULE;
    return BLOCK_KINDS;
}

}  // namespace

std::vector<BlockLoss> CompareBlocks(const BlockCounts& book, const BlockCounts& epub) {
    std::vector<BlockLoss> out;
    for (int32_t kind = 0; kind < BLOCK_KINDS; ++kind) {
        if (book.count[kind] <= 0) continue;
        out.push_back({static_cast<BlockKind>(kind), book.count[kind], std::min(book.count[kind], epub.count[kind])});
    }
    return out;
}

bool BelowBlockBar(const BlockLoss& loss) {
    return loss.nKept * 1000 < loss.nBook * static_cast<int64_t>(CHECK_BLOCK_BAR_PERMILLE);
}

std::string BlockKindName(BlockKind kind, int64_t count) {
    const bool one = count == 1;
    switch (kind) {
    case BLOCK_PARAGRAPH: return one ? "paragraph" : "paragraphs";
    case BLOCK_LIST_ITEM: return one ? "list item" : "list items";
    case BLOCK_CELL: return one ? "table cell" : "table cells";
    case BLOCK_QUOTE: return one ? "block quote" : "block quotes";
    case BLOCK_LINE_BREAK: return one ? "line break" : "line breaks";
    case BLOCK_RULE: return one ? "rule" : "rules";
    case BLOCK_KINDS: return {};
    default: return "level-" + std::to_string(kind - BLOCK_HEADING_1 + 1) + (one ? " heading" : " headings");
    }
}

std::string BlockKindKey(BlockKind kind) {
    if (kind >= BLOCK_HEADING_1 && kind <= BLOCK_HEADING_6)
        return "headings_" + std::to_string(kind - BLOCK_HEADING_1 + 1);
    std::string key = BlockKindName(kind, 2);
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

namespace bookcheck {

void CountBlocks(const xmlNode* node, BlockCounts& counts) {
    ForEachElement(const_cast<xmlNode*>(node), [&](xmlNode* element) {
        const std::string_view name = NodeName(element);
        if (name == "head" || name == "script" || name == "style" || name == "template") return false;
        if (const BlockKind kind = KindOf(name); kind != BLOCK_KINDS) ++counts.count[kind];
        return true;
    });
}

}  // namespace bookcheck
