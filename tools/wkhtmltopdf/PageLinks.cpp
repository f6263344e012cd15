#include "tools/wkhtmltopdf/PageLinks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace wrapper {

namespace {

constexpr std::uintmax_t kMaxPageBytes = 512ull << 20;

// Elements whose text is not drawn on the page.
const std::set<std::string, std::less<>> kHidden = {"head", "title", "script", "style", "noscript", "template"};
// Elements that start a block of their own (a line break starts a line of one).
const std::set<std::string, std::less<>> kBlocks = {
    "p",  "div", "li", "h1",      "h2",         "h3",      "h4",     "h5",    "h6", "blockquote", "pre", "td",
    "th", "dt",  "dd", "caption", "figcaption", "address", "center", "table", "tr", "ul",         "ol",  "dl"};

std::string Lower(const xmlChar* name) {
    std::string out = name ? reinterpret_cast<const char*>(name) : "";
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string Attr(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

struct RawLink {
    std::size_t pos;
    std::size_t length;
    std::string target;
};

// The number the renderer draws before an item of a numbered list: it is in the PDF's text,
// so it is in the compared text too.
std::string ItemNumber(long n, const std::string& type) {
    if (type == "a" || type == "A") {
        std::string letters;
        for (long k = n; k > 0; k = (k - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>((type == "a" ? 'a' : 'A') + (k - 1) % 26));
        return letters + ".";
    }
    if ((type == "i" || type == "I") && n > 0 && n < 4000) {
        static const std::pair<int, const char*> numerals[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
            {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
        std::string roman;
        for (auto [value, digits] : numerals) {
            for (; n >= value; n -= value) roman += digits;
        }
        return roman + ".";
    }
    return std::to_string(n) + ".";
}

long NumberAttr(xmlNode* node, const char* name, long otherwise) {
    const std::string value = Attr(node, name);
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    return value.empty() || end == value.c_str() ? otherwise : n;
}

class Walker {
public:
    std::u32string text;
    std::map<std::string, std::size_t> ids;  // first place of each id
    std::vector<RawLink> links;
    std::vector<pagerecord::BlockStart> blockStarts;  // in text order, each place once

    void Walk(xmlNode* node, bool inLink) {
        for (; node != nullptr; node = node->next) WalkNode(node, inLink);
    }

private:
    struct List {
        bool numbered;
        long next;
        std::string type;
    };
    std::vector<List> m_lists;

    // An item's number begins the item's block, so a block that starts right after it is the same one.
    std::size_t m_numberEnd = SIZE_MAX;
    // The kind a block of plain text has where the walk is: in a quote, a list item, a cell...
    std::vector<pagerecord::BlockStart> m_context = {{0, {}, pagerecord::BlockKind::Paragraph}};

    // Headings the walk is in.
    int m_headingDepth = 0;

    // Whether the last block start was only that of what follows an element's end.
    bool m_lastStartFollows = false;

    // Table cells the walk is in. A cell is one block however its text is set: nothing inside
    // it starts another, but the cells of a table inside it, which count as cells of its row.
    int m_cellDepth = 0;
    // Of the outermost table the walk is in: what its next cell with text starts.
    bool m_tableStartDue = false;
    bool m_rowStartDue = false;

    // Several elements may start at one place (a paragraph in a list item, a heading in a
    // division): the place keeps the kind that says most, any but a plain paragraph. What
    // follows an element's end is of the kind around it, unless an element starts there.
    void StartBlock(pagerecord::BlockStart kind, bool follows = false) {
        if (m_cellDepth > 0 && kind.kind != pagerecord::BlockKind::Cell) return;
        kind.pos = text.size();
        if (blockStarts.empty() || blockStarts.back().pos < kind.pos) {
            if (kind.pos == m_numberEnd) return;
            blockStarts.push_back(std::move(kind));
            m_lastStartFollows = follows;
        } else if (kind.kind != pagerecord::BlockKind::Paragraph || m_lastStartFollows) {
            blockStarts.back() = std::move(kind);
            m_lastStartFollows = follows;
        }
    }

    // The kind of the block an element starts, given the kind of the text around it.
    pagerecord::BlockStart KindOf(xmlNode* node, const std::string& name) const {
        using pagerecord::BlockKind;
        pagerecord::BlockStart b = m_context.back();
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
            return {0, {}, BlockKind::Heading, name[1] - '0'};
        if (name == "li" && !m_lists.empty()) {
            const int depth = static_cast<int>(std::min<std::size_t>(m_lists.size(), pagerecord::kMaxListDepth));
            return {0, {}, BlockKind::ListItem, depth, m_lists.back().numbered};
        }
        if (name == "pre") return {0, {}, BlockKind::Preformatted};
        if (name == "blockquote") return {0, {}, BlockKind::Quote};
        if ((name == "p" || name == "div") && b.kind != BlockKind::Preformatted) {
            // A block whose lines are set apart by line breaks is a stanza of verse.
            for (xmlNode* child = node->children; child != nullptr; child = child->next) {
                if (child->type == XML_ELEMENT_NODE && Lower(child->name) == "br" && child->next != nullptr)
                    return {0, {}, BlockKind::VerseLine, 0, false, true};
            }
        }
        return b;
    }

    void WalkNode(xmlNode* node, bool inLink) {
        if (node->type == XML_ELEMENT_NODE) {
            const std::string name = Lower(node->name);
            // A line break in a heading sets its text on two lines; it stays one heading.
            if (name == "br" && m_headingDepth == 0) {
                const bool preformatted = m_context.back().kind == pagerecord::BlockKind::Preformatted;
                StartBlock(
                    {0, {}, preformatted ? pagerecord::BlockKind::Preformatted : pagerecord::BlockKind::VerseLine});
            }
            if (kBlocks.count(name) == 0) {
                WalkElement(node, name, inLink);
                return;
            }
            if (name == "td" || name == "th") {
                WalkCell(node, name, inLink);
                return;
            }
            if (m_cellDepth == 0 && name == "table") m_tableStartDue = true;
            if (m_cellDepth == 0 && name == "tr") m_rowStartDue = true;
            pagerecord::BlockStart kind = KindOf(node, name);
            StartBlock(kind);
            if (name == "ol" || name == "ul")
                m_lists.push_back({name == "ol", NumberAttr(node, "start", 1), Attr(node, "type")});
            ListNumber(node, name);
            const int inHeading = kind.kind == pagerecord::BlockKind::Heading ? 1 : 0;
            m_headingDepth += inHeading;
            m_context.push_back(Inside(kind));
            WalkElement(node, name, inLink);
            m_context.pop_back();
            m_headingDepth -= inHeading;
            if (name == "ol" || name == "ul") m_lists.pop_back();
            StartBlock(m_context.back(), true);  // what follows the block starts one of its own
            return;
        }
        WalkOther(node);
    }

    // A table's cell starts a block, and the first cell with text of a row or a table says so.
    // A cell without text starts none: what it would have started passes to the next.
    void WalkCell(xmlNode* node, const std::string& name, bool inLink) {
        pagerecord::BlockStart cell{0, {}, pagerecord::BlockKind::Cell};
        if (m_cellDepth == 0) {
            cell.tableStart = m_tableStartDue;
            cell.rowStart = m_rowStartDue || m_tableStartDue;
        }
        const std::size_t start = text.size();
        StartBlock(cell);
        ++m_cellDepth;
        WalkElement(node, name, inLink);
        --m_cellDepth;
        if (text.size() == start) {
            if (!blockStarts.empty() && blockStarts.back().pos == start &&
                blockStarts.back().kind == pagerecord::BlockKind::Cell)
                blockStarts.pop_back();
            return;
        }
        if (m_cellDepth == 0) m_tableStartDue = m_rowStartDue = false;
        StartBlock(m_context.back(), true);  // what follows the cell starts a block of its own
    }

    // The kind of a further block of text inside a block of `kind`: the lines of a stanza
    // after its first are verse lines, further paragraphs of a quote are of the quote, of an
    // item plain ones; a heading's text is of what surrounds it.
    pagerecord::BlockStart Inside(pagerecord::BlockStart kind) const {
        using pagerecord::BlockKind;
        kind.stanzaStart = false;
        if (kind.kind == BlockKind::Heading) return m_context.back();
        if (kind.kind == BlockKind::ListItem) return {0, {}, BlockKind::Paragraph};
        return kind;
    }

    void ListNumber(xmlNode* node, const std::string& name) {
        if (name == "li" && !m_lists.empty() && m_lists.back().numbered) {
            if (const std::string id = Attr(node, "id"); !id.empty())
                ids.emplace(id, text.size());  // the item starts before its number
            List& list = m_lists.back();
            list.next = NumberAttr(node, "value", list.next);
            pagerecord::AppendComparable(ItemNumber(list.next++, list.type), text);
            m_numberEnd = text.size();
        }
    }

    void WalkOther(xmlNode* node) {
        if ((node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE) || !node->content) return;
        std::string_view content = reinterpret_cast<const char*>(node->content);
        if (m_context.back().kind != pagerecord::BlockKind::Preformatted) {
            pagerecord::AppendComparable(content, text);
            return;
        }
        // Each line of preformatted text starts a block: the lines are kept as they are set.
        for (std::size_t newline = content.find('\n'); newline != std::string_view::npos;
             newline = content.find('\n')) {
            pagerecord::AppendComparable(content.substr(0, newline), text);
            content.remove_prefix(newline + 1);
            StartBlock({0, {}, pagerecord::BlockKind::Preformatted});
        }
        pagerecord::AppendComparable(content, text);
    }

    void WalkElement(xmlNode* node, const std::string& name, bool inLink) {
        if (kHidden.count(name) != 0) return;
        for (const char* attribute : {"id", "name"}) {
            if (attribute[0] == 'n' && name != "a") continue;
            if (const std::string id = Attr(node, attribute); !id.empty()) ids.emplace(id, text.size());
        }
        const std::string href = name == "a" && !inLink ? Attr(node, "href") : std::string{};
        if (href.size() > 1 && href[0] == '#') {
            const std::size_t start = text.size();
            Walk(node->children, true);
            if (text.size() > start) links.push_back({start, text.size() - start, href.substr(1)});
        } else {
            Walk(node->children, inLink);
        }
    }
};

}  // namespace

pagerecord::Record ReadPageLinks(std::string_view html) {
    std::vector<long> unused;
    return ReadPageLinks(html, {}, unused);
}

pagerecord::Record ReadPageLinks(std::string_view html, const std::vector<std::string>& alsoTargets,
                                 std::vector<long>& targetOf) {
    targetOf.assign(alsoTargets.size(), -1);
    pagerecord::Record record;
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(std::min<std::size_t>(html.size(), INT32_MAX)),
                                    nullptr, "UTF-8", options);
    if (doc == nullptr) return record;
    Walker walker;
    walker.Walk(xmlDocGetRootElement(doc), false);
    xmlFreeDoc(doc);

    // Targets that some link points at, in text order.
    std::map<std::string, std::size_t> targetIndex;
    std::vector<std::pair<std::size_t, std::string>> used;
    // A target after the last character of the page has no text to be found by: left out.
    for (const RawLink& link : walker.links) {
        const auto id = walker.ids.find(link.target);
        if (id != walker.ids.end() && id->second < walker.text.size() && targetIndex.emplace(link.target, 0).second)
            used.emplace_back(id->second, link.target);
    }
    for (const std::string& target : alsoTargets) {
        const auto id = walker.ids.find(target);
        if (id != walker.ids.end() && id->second < walker.text.size() && targetIndex.emplace(target, 0).second)
            used.emplace_back(id->second, target);
    }
    std::stable_sort(used.begin(), used.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (const auto& [pos, id] : used) {
        targetIndex[id] = record.targets.size();
        record.targets.push_back({pos, {}});
    }
    for (std::size_t i = 0; i < alsoTargets.size(); ++i)
        if (const auto it = targetIndex.find(alsoTargets[i]); it != targetIndex.end())
            targetOf[i] = static_cast<long>(it->second);
    for (const RawLink& link : walker.links) {
        if (const auto it = targetIndex.find(link.target); it != targetIndex.end())
            record.links.push_back({link.pos, link.length, it->second, 0, {}});
    }
    for (pagerecord::BlockStart& b : walker.blockStarts) {
        if (b.pos < walker.text.size()) record.blockStarts.push_back(std::move(b));
    }
    pagerecord::FillKeys(record, walker.text);
    return record;
}

pagerecord::Record ReadPageLinksFromFile(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPageBytes) return {};
    std::ifstream file(path, std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ReadPageLinks(html);
}

}  // namespace wrapper
