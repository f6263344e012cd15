// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pagerecord/PageWalk.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

namespace pagerecord {

namespace {

using Node = PageTree::Node;

// Tags not listed, such as `Tbody` or `Span`, start nothing themselves, but their children still
// can. `WalkNode` sends `Td` and `Th` to `WalkCell` before it asks here.
bool StartsBlock(Tag t) {
    switch (t) {
    case Tag::P:
    case Tag::Div:
    case Tag::Li:
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
    case Tag::Blockquote:
    case Tag::Pre:
    case Tag::Td:
    case Tag::Th:
    case Tag::Dt:
    case Tag::Dd:
    case Tag::Caption:
    case Tag::Figcaption:
    case Tag::Address:
    case Tag::Center:
    case Tag::Table:
    case Tag::Tr:
    case Tag::Ul:
    case Tag::Ol:
    case Tag::Dl:
    case Tag::Section:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Header:
    case Tag::Footer:
    case Tag::Nav:
    case Tag::Figure:
    case Tag::Hr: return true;
    default: return false;
    }
}

int HeadingLevel(Tag t) {
    switch (t) {
    case Tag::H1: return 1;
    case Tag::H2: return 2;
    case Tag::H3: return 3;
    case Tag::H4: return 4;
    case Tag::H5: return 5;
    case Tag::H6: return 6;
    default: return 0;
    }
}

// Reads the leading number and ignores what follows: " 3x" gives 3. Empty text, a plus sign, no
// digits or a number too large for `long` give `otherwise`.
long NumberOf(std::string_view value, long otherwise) {
    long n = 0;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    return r.ec != std::errc() || r.ptr == value.data() ? otherwise : n;
}

// The kind of number a list's style draws: letters, Roman numerals or digits.
std::string_view ListType(std::string_view style) {
    // A search for part of the style's text, so "lower-alpha" gives "a" and "upper-roman" gives
    // "i". The results are literals, which `List` can hold as views.
    if (style.find("alpha") != std::string_view::npos || style.find("latin") != std::string_view::npos) return "a";
    if (style.find("roman") != std::string_view::npos) return "i";
    return "1";
}

// `pos` and `length` count characters of the comparable text; `target` is the id without its "#".
struct RawLink {
    std::size_t pos, length;
    std::string target;
};

// Walks the tree once, depth first, appending to one text and noting places in it as offsets.
// Links and ids are gathered apart because a link may point forward; `WalkPage` joins them
// afterwards. The walk is recursive, and the depth limit of a tree built through `Open` bounds it.
class Walker {
public:
    // Both lists run parallel to `tree.nodes`, so a node's index finds its range of text.
    explicit Walker(const PageTree& tree) : m_tree(tree) {
        walk.start.assign(tree.nodes.size(), 0);
        walk.end.assign(tree.nodes.size(), 0);
    }
    PageWalk walk;
    std::map<std::string, std::size_t, std::less<>> ids;  // first place of each id
    std::vector<RawLink> links;
    std::vector<BlockStart> blockStarts;

    void WalkChildren(std::uint32_t parent, bool inLink) {
        for (std::uint32_t c = m_tree.nodes[parent].firstChild; c != PageTree::kNone; c = m_tree.nodes[c].next)
            WalkNode(c, inLink);
    }

private:
    const PageTree& m_tree;
    // Another name for `walk.text`, so `walk` must be declared before it, and nothing may be
    // walked once `walk` has been moved out.
    std::u32string& text = walk.text;
    struct List {
        bool numbered;
        // The number the next item gets, unless that item states its own.
        long next;
        std::string_view type;
    };
    std::vector<List> m_lists;
    // Where the last list number ended; `SIZE_MAX` matches no place until one is written.
    std::size_t m_numberEnd = SIZE_MAX;
    // The kind of text around the current node, innermost last. The first entry stays for the
    // whole walk, so `back()` has something to return.
    std::vector<BlockStart> m_context = {{0, {}, BlockKind::Paragraph}};
    int m_headingDepth = 0;
    // True when the last block start came from an element's end, so that even a plain paragraph
    // may replace it.
    bool m_lastStartFollows = false;
    int m_cellDepth = 0;
    // Set by a table and by a row outside any cell, and held until a cell with text takes them.
    bool m_tableStartDue = false;
    bool m_rowStartDue = false;

    // Several elements may start at one place (a paragraph in a list item, a heading in a
    // division): the place keeps the kind that says most, any but a plain paragraph. What
    // follows an element's end is of the kind around it, unless an element starts there.
    void StartBlock(BlockStart kind, bool follows = false) {
        // A cell stays one block whatever paragraphs or lists it holds; the cells of a table
        // inside it still start their own.
        if (m_cellDepth > 0 && kind.kind != BlockKind::Cell) return;
        kind.pos = text.size();
        if (blockStarts.empty() || blockStarts.back().pos < kind.pos) {
            // The first block inside a numbered item adds no start of its own. If the item starts
            // at 10 and its number ends at 12, a paragraph at 12 leaves the start at 10 as a list
            // item.
            if (kind.pos == m_numberEnd) return;
            blockStarts.push_back(std::move(kind));
            m_lastStartFollows = follows;
        } else if (kind.kind != BlockKind::Paragraph || m_lastStartFollows) {
            // After a heading ends, the surrounding kind starts at that place, and a paragraph
            // opening there replaces it. A paragraph opening where an unnumbered list item has
            // just started is ignored instead.
            blockStarts.back() = std::move(kind);
            m_lastStartFollows = follows;
        }
    }

    // The place stays 0 here; `StartBlock` fills it in.
    BlockStart KindOf(const Node& node) const {
        BlockStart b = m_context.back();
        if (const int level = HeadingLevel(node.tag)) return {0, {}, BlockKind::Heading, level};
        if (node.tag == Tag::Li && !m_lists.empty()) {
            // The number of lists open around the item, cut at `kMaxListDepth`. An item outside
            // any list takes the kind around it.
            const int depth = static_cast<int>(std::min<std::size_t>(m_lists.size(), kMaxListDepth));
            return {0, {}, BlockKind::ListItem, depth, m_lists.back().numbered};
        }
        if (node.tag == Tag::Pre) return {0, {}, BlockKind::Preformatted};
        if (node.tag == Tag::Blockquote) return {0, {}, BlockKind::Quote};
        if ((node.tag == Tag::P || node.tag == Tag::Div) && b.kind != BlockKind::Preformatted) {
            // A block whose lines are set apart by line breaks is a stanza of verse.
            for (std::uint32_t c = node.firstChild; c != PageTree::kNone; c = m_tree.nodes[c].next) {
                // The break must be a direct child with something after it, so a paragraph that
                // merely ends in a break is no verse.
                if (!m_tree.nodes[c].isText && m_tree.nodes[c].tag == Tag::Br &&
                    m_tree.nodes[c].next != PageTree::kNone)
                    return {0, {}, BlockKind::VerseLine, 0, false, true};
            }
        }
        // Any other block takes the kind around it: a paragraph without breaks in a quote is a
        // quote.
        return b;
    }

    // The kind for what the block holds. A heading passes on the kind around it and a list item a
    // plain paragraph, so a second paragraph in an item does not count as another item. The stanza
    // mark is dropped, leaving it on the first line alone.
    BlockStart Inside(BlockStart kind) const {
        kind.stanzaStart = false;
        if (kind.kind == BlockKind::Heading) return m_context.back();
        if (kind.kind == BlockKind::ListItem) return {0, {}, BlockKind::Paragraph};
        return kind;
    }

    void WalkNode(std::uint32_t index, bool inLink) {
        const Node& node = m_tree.nodes[index];
        walk.start[index] = static_cast<std::uint32_t>(text.size());
        if (node.isText) {
            WalkText(node);
        } else if (node.tag == Tag::Td || node.tag == Tag::Th) {
            WalkCell(index, inLink);
        } else if (!StartsBlock(node.tag)) {
            // A line break in a heading sets its text on two lines; it stays one heading.
            if (node.tag == Tag::Br && m_headingDepth == 0) {
                const bool pre = m_context.back().kind == BlockKind::Preformatted;
                // In "a", a break, "b", the second line starts where "b" will be appended. Inside
                // a cell `StartBlock` ignores this.
                StartBlock({0, {}, pre ? BlockKind::Preformatted : BlockKind::VerseLine});
            }
            WalkElement(index, inLink);
        } else {
            if (m_cellDepth == 0 && node.tag == Tag::Table) m_tableStartDue = true;
            if (m_cellDepth == 0 && node.tag == Tag::Tr) m_rowStartDue = true;
            BlockStart kind = KindOf(node);
            // Comes before `ListNumber`, so that an item's block includes its number, and before
            // the list is pushed, so that a list is not counted as being inside itself.
            StartBlock(kind);
            const bool list = node.tag == Tag::Ol || node.tag == Tag::Ul;
            if (list) {
                m_lists.push_back({node.tag == Tag::Ol, NumberOf(m_tree.Get(node, AttributeName::Start), 1),
                                   ListType(m_tree.Get(node, AttributeName::Style))});
            }
            ListNumber(index);
            const int inHeading = kind.kind == BlockKind::Heading ? 1 : 0;
            m_headingDepth += inHeading;
            m_context.push_back(Inside(kind));
            WalkElement(index, inLink);
            m_context.pop_back();
            m_headingDepth -= inHeading;
            if (list) m_lists.pop_back();
            // Runs after the pop, so text following the element gets the kind outside it.
            StartBlock(m_context.back(), true);
        }
        walk.end[index] = static_cast<std::uint32_t>(text.size());
    }

    void WalkCell(std::uint32_t index, bool inLink) {
        BlockStart cell{0, {}, BlockKind::Cell};
        if (m_cellDepth == 0) {
            cell.tableStart = m_tableStartDue;
            // The first row of a table counts as a row start even if the table has no `Tr` around
            // its cells.
            cell.rowStart = m_rowStartDue || m_tableStartDue;
        }
        const std::size_t start = text.size();
        StartBlock(cell);
        ++m_cellDepth;
        WalkElement(index, inLink);
        --m_cellDepth;
        // A cell that added no text takes its start back and leaves the marks due. In a row of an
        // empty cell and then "x", the cell with "x" gets the row start.
        if (text.size() == start) {
            if (!blockStarts.empty() && blockStarts.back().pos == start && blockStarts.back().kind == BlockKind::Cell)
                blockStarts.pop_back();
            return;
        }
        // A cell inside another cell carries no marks and must not clear them.
        if (m_cellDepth == 0) m_tableStartDue = m_rowStartDue = false;
        StartBlock(m_context.back(), true);
    }

    void ListNumber(std::uint32_t index) {
        const Node& node = m_tree.nodes[index];
        if (node.tag != Tag::Li || m_lists.empty() || !m_lists.back().numbered) return;
        // Noted here because `WalkElement` would place the id after the number; its later
        // `emplace` leaves this entry as it is.
        if (const std::string_view id = m_tree.Get(node, AttributeName::Id); !id.empty())
            ids.emplace(std::string(id), text.size());  // the item starts before its number
        List& list = m_lists.back();
        // An item's own value restarts the count: after an item with value 5, the next gets 6.
        list.next = NumberOf(m_tree.Get(node, AttributeName::Value), list.next);
        AppendComparable(ItemNumber(list.next++, list.type), text);
        m_numberEnd = text.size();
        // Moves the item's start past the number, so its range covers just its content.
        walk.start[index] = static_cast<std::uint32_t>(text.size());
    }

    void WalkText(const Node& node) {
        std::string_view content = m_tree.Text(node);
        if (m_context.back().kind != BlockKind::Preformatted) {
            AppendComparable(content, text);
            return;
        }
        // Each line of preformatted text starts a block: the lines are kept as they are set.
        for (std::size_t newline = content.find('\n'); newline != std::string_view::npos;
             newline = content.find('\n')) {
            // "a\nb" gives two blocks. Line breaks in a row add no text between them, so their
            // starts fall on one place and become one.
            AppendComparable(content.substr(0, newline), text);
            content.remove_prefix(newline + 1);
            StartBlock({0, {}, BlockKind::Preformatted});
        }
        AppendComparable(content, text);
    }

    void WalkElement(std::uint32_t index, bool inLink) {
        const Node& node = m_tree.nodes[index];
        // `emplace` keeps an existing entry, so the first of several elements with one id wins.
        if (const std::string_view id = m_tree.Get(node, AttributeName::Id); !id.empty())
            ids.emplace(std::string(id), text.size());
        const std::string_view href = node.tag == Tag::A && !inLink ? m_tree.Get(node, AttributeName::Href) : "";
        // Just links within the page are kept; a lone "#" names no target.
        if (href.size() > 1 && href[0] == '#') {
            const std::size_t start = text.size();
            WalkChildren(index, true);
            // A link around an image alone has no characters to cover, so none is recorded.
            if (text.size() > start) links.push_back({start, text.size() - start, std::string(href.substr(1))});
        } else {
            WalkChildren(index, inLink);
        }
    }
};

}  // namespace

std::string ItemNumber(long n, std::string_view type) {
    if (type == "a" || type == "A") {
        std::string letters;
        // Letters have no zero, hence k - 1: 26 gives "z", 27 "aa". For 28, 27 % 26 = 1 gives "b",
        // then k = 27 / 26 = 1 puts "a" before it: "ab.".
        for (long k = n; k > 0; k = (k - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>((type == "a" ? 'a' : 'A') + (k - 1) % 26));
        return letters + ".";
    }
    // Numbers outside 1 to 3999 fall through to digits.
    if ((type == "i" || type == "I") && n > 0 && n < 4000) {
        static const std::pair<int, const char*> numerals[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
            {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
        std::string roman;
        // Takes the largest value that fits, again and again: 14 gives "x", leaving 4, then "iv".
        // The pairs must stay in falling order, with 9 and 4 among them, to avoid "viiii".
        for (auto [value, digits] : numerals) {
            for (; n >= value; n -= value) roman += digits;
        }
        return roman + ".";
    }
    return std::to_string(n) + ".";
}

PageWalk WalkPage(const PageTree& tree, const std::vector<std::string>& alsoTargets) {
    Walker walker(tree);
    walker.WalkChildren(0, false);
    // From here on the text is in the local `walk`; `walker` still holds the ids, links and block
    // starts.
    PageWalk walk = std::move(walker.walk);
    walk.end[0] = static_cast<std::uint32_t>(walk.text.size());
    Record& record = walk.record;
    // Targets that some link points at, in text order; a target after the page's last
    // character has no text to be found by.
    std::map<std::string, std::size_t, std::less<>> targetIndex;
    std::vector<std::pair<std::size_t, std::string>> used;
    for (const RawLink& link : walker.links) {
        const auto id = walker.ids.find(link.target);
        // The 0 holds the place until the targets are sorted; the result of `emplace` lets each
        // target in once, however many links name it.
        if (id != walker.ids.end() && id->second < walk.text.size() && targetIndex.emplace(link.target, 0).second)
            used.emplace_back(id->second, link.target);
    }
    for (const std::string& target : alsoTargets) {
        const auto id = walker.ids.find(target);
        if (id != walker.ids.end() && id->second < walk.text.size() && targetIndex.emplace(target, 0).second)
            used.emplace_back(id->second, target);
    }
    // Targets at one place keep the order they were found in, those of links before the caller's.
    std::stable_sort(used.begin(), used.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (const auto& [pos, id] : used) {
        // Now the index is final: the target's position in `record.targets`, which links and
        // `targetOf` refer to.
        targetIndex[id] = record.targets.size();
        record.targets.push_back({pos, {}});
    }
    // Stays -1 for a name that is no id on the page or has no text after it.
    walk.targetOf.assign(alsoTargets.size(), -1);
    for (std::size_t i = 0; i < alsoTargets.size(); ++i)
        if (const auto it = targetIndex.find(alsoTargets[i]); it != targetIndex.end())
            walk.targetOf[i] = static_cast<long>(it->second);
    for (const RawLink& link : walker.links) {
        // A link whose target was not kept is left out.
        if (const auto it = targetIndex.find(link.target); it != targetIndex.end())
            record.links.push_back({link.pos, link.length, it->second, 0, {}});
    }
    for (BlockStart& b : walker.blockStarts) {
        // A start at the very end, such as the one set when the last element closes, has no text
        // to begin.
        if (b.pos < walk.text.size()) record.blockStarts.push_back(std::move(b));
    }
    // Comes last, when the record's targets, links and block starts all have their places in the
    // text.
    FillKeys(record, walk.text);
    return walk;
}

}  // namespace pagerecord
