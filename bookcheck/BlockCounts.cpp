// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookcheck/BlockCounts.h"

#include <algorithm>
#include <string_view>

#include "bookcheck/BookWords.h"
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

// Kinds a reader sees only when they hold something: an empty paragraph, heading or item
// shows nothing. Cells and rules count as they are: an empty cell still keeps its column.
// (Quotations are counted by the paragraphs they hold, below.)
bool CountedWhenEmpty(BlockKind kind) { return kind == BLOCK_CELL || kind == BLOCK_RULE; }

// Elements that end a line of text wherever they start or end.
bool EndsLine(std::string_view name) {
    static constexpr std::string_view kLineEnds[] = {
        "address", "article",    "aside",  "blockquote", "body",  "caption", "dd",    "div", "dl",
        "dt",      "figcaption", "figure", "footer",     "h1",    "h2",      "h3",    "h4",  "h5",
        "h6",      "header",     "hr",     "li",         "main",  "nav",     "ol",    "p",   "pre",
        "section", "table",      "tbody",  "td",         "tfoot", "th",      "thead", "tr",  "ul"};
    return std::find(std::begin(kLineEnds), std::end(kLineEnds), name) != std::end(kLineEnds);
}

bool Hidden(std::string_view name) {
    return name == "head" || name == "script" || name == "style" || name == "template";
}

// The words of one run of text without white space, as one key (sorted, so that a key does
// not depend on how the words were counted); "" when the run holds none.
std::string RunKey(const std::string& run) {
    std::vector<std::string> sorted;
    bookcheck::ListWords(run, sorted);
    std::sort(sorted.begin(), sorted.end());
    std::string key;
    for (const std::string& word : sorted) key += (key.empty() ? "" : " ") + word;
    return key;
}

// The text with every Unicode space (no-break, thin, hair, ideographic ...) as a plain one:
// the PDF's text may have either where the page has one.
std::string PlainSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char c1 = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const unsigned char c2 = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        if (c == 0xC2 && c1 == 0xA0) {  // U+00A0
            out += ' ';
            i += 1;
        } else if (c == 0xE2 && ((c1 == 0x80 && (c2 <= 0x8A || c2 == 0xAF)) || (c1 == 0x81 && c2 == 0x9F))) {
            out += ' ';  // U+2000 to U+200A, U+202F, U+205F
            i += 2;
        } else if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) {  // U+3000
            out += ' ';
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The key of the first (or last) run of a line's text that holds words; "" when none does.
std::string LineEdgeKey(const std::string& text, bool last) {
    const std::string line = PlainSpaces(text);
    std::vector<std::string_view> runs;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && static_cast<unsigned char>(line[pos]) <= ' ') ++pos;
        std::size_t end = pos;
        while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ') ++end;
        if (end > pos) runs.push_back(std::string_view(line).substr(pos, end - pos));
        pos = end;
    }
    if (last) std::reverse(runs.begin(), runs.end());
    for (const std::string_view run : runs)
        if (std::string key = RunKey(std::string(run)); !key.empty()) return key;
    return {};
}

// Follows the lines of a text: each break between two lines that hold words is kept as the
// words on either side, so that a page's break and the EPUB's can be matched by place.
class LineBreaks {
public:
    LineBreaks(BlockCounts& counts, bool anyLineEnd) : m_counts(counts), m_anyLineEnd(anyLineEnd) {}

    void Text(const char* text) { m_line += text; }
    // A line ends here; `isBreak` when it is one of the breaks being followed.
    void LineEnd(bool isBreak) {
        Flush();
        if (isBreak || m_anyLineEnd) m_pending = m_pending || !m_before.empty();
    }
    void Finish() { Flush(); }

private:
    void Flush() {
        if (m_line.empty()) return;
        std::string first = LineEdgeKey(m_line, false);
        if (!first.empty()) {
            if (m_pending) {
                ++m_counts.lineBreaks[m_before + '\x1F' + first];
                ++m_counts.count[BLOCK_LINE_BREAK];
                m_pending = false;
            }
            m_before = LineEdgeKey(m_line, true);
        }
        m_line.clear();
    }

    BlockCounts& m_counts;
    const bool m_anyLineEnd;
    std::string m_line;    // the text since the last line end
    std::string m_before;  // the key of the last words before the current line
    bool m_pending = false;
};

}  // namespace

std::vector<BlockLoss> CompareBlocks(const BlockCounts& book, const BlockCounts& epub) {
    std::vector<BlockLoss> out;
    for (int32_t kind = 0; kind < BLOCK_KINDS; ++kind) {
        if (book.count[kind] <= 0) continue;
        int64_t kept = std::min(book.count[kind], epub.count[kind]);
        if (kind == BLOCK_LINE_BREAK) {
            // A line break is kept where the EPUB breaks the line between the same words.
            kept = 0;
            for (const auto& [place, count] : book.lineBreaks) {
                const auto found = epub.lineBreaks.find(place);
                if (found != epub.lineBreaks.end()) kept += std::min(count, found->second);
            }
        }
        out.push_back({static_cast<BlockKind>(kind), book.count[kind], kept});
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
    case BLOCK_QUOTE: return one ? "quoted paragraph" : "quoted paragraphs";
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

void CountBlocks(const xmlNode* root, BlockCounts& counts, LineBreakSource breaks) {
    // Walked without recursion, so that deep nesting costs no stack. Each kind keeps a stack
    // of its open elements, each marked once something visible is found in it.
    std::array<std::vector<char>, BLOCK_KINDS> open;
    LineBreaks lines(counts, breaks == LineBreakSource::AnyLineEnd);
    auto visible = [&] {
        for (std::vector<char>& stack : open)
            if (!stack.empty()) stack.back() = 1;
    };
    // A quotation is seen as the paragraphs it holds (one quotation of three paragraphs
    // reads as three quoted ones): each stretch of text between two block edges that holds
    // words inside a quotation counts once, however the quotations are nested or joined.
    int quoteDepth = 0;
    bool stretchWords = false;
    auto blockEdge = [&] {
        if (stretchWords && quoteDepth > 0) ++counts.count[BLOCK_QUOTE];
        stretchWords = false;
        lines.LineEnd(false);
    };
    auto leave = [&](const xmlNode* element) {
        const std::string_view name = NodeName(element);
        const BlockKind kind = KindOf(name);
        if (EndsLine(name)) blockEdge();
        if (kind == BLOCK_QUOTE) {
            --quoteDepth;
        } else if (kind != BLOCK_KINDS && kind != BLOCK_LINE_BREAK && !open[kind].empty()) {
            if (open[kind].back() || CountedWhenEmpty(kind)) ++counts.count[kind];
            open[kind].pop_back();
        }
    };
    const xmlNode* node = root;
    while (node != nullptr) {
        bool descend = false;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content != nullptr) {
                const char* text = reinterpret_cast<const char*>(node->content);
                lines.Text(text);
                if (HasWords(text)) {
                    visible();
                    stretchWords = true;
                }
            }
        } else if (node->type == XML_ELEMENT_NODE) {
            const std::string_view name = NodeName(node);
            if (!Hidden(name)) {
                const BlockKind kind = KindOf(name);
                if (name == "img") visible();
                if (kind == BLOCK_LINE_BREAK) {
                    lines.LineEnd(true);
                } else {
                    if (EndsLine(name)) blockEdge();
                    if (kind == BLOCK_QUOTE)
                        ++quoteDepth;
                    else if (kind != BLOCK_KINDS)
                        open[kind].push_back(0);
                    descend = true;
                }
            }
        }
        if (descend && node->children != nullptr) {
            node = node->children;
            continue;
        }
        if (descend) leave(node);
        // Up to the next sibling, leaving every element whose children are done.
        while (node != nullptr && node != root && node->next == nullptr) {
            node = node->parent;
            if (node != nullptr && node->type == XML_ELEMENT_NODE) leave(node);
        }
        if (node == nullptr || node == root) break;
        node = node->next;
    }
    blockEdge();
    lines.Finish();
}

}  // namespace bookcheck
