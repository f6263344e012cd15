// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pagerecord/PageTree.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace pagerecord {

namespace {

// Compared byte for byte, line break included, so changing it makes every record written before
// unreadable.
constexpr std::string_view kTreeHeader = "tomewright-page 1\n";

// In the order of `Tag`: `TagName` indexes this table with the enum's value and `TagFromName`
// casts the index back. A new tag goes at the same place in both, or every later name shifts.
constexpr std::array<std::string_view, static_cast<std::size_t>(Tag::Count)> kTagNames = {
    "body", "a",       "abbr",   "address",    "article", "aside", "b",        "bdi", "bdo",   "big",     "blockquote",
    "br",   "caption", "center", "cite",       "code",    "col",   "colgroup", "dd",  "del",   "dfn",     "div",
    "dl",   "dt",      "em",     "figcaption", "figure",  "font",  "footer",   "h1",  "h2",    "h3",      "h4",
    "h5",   "h6",      "header", "hr",         "i",       "img",   "ins",      "kbd", "li",    "mark",    "nav",
    "ol",   "p",       "pre",    "q",          "rp",      "rt",    "ruby",     "s",   "samp",  "section", "small",
    "span", "strike",  "strong", "sub",        "sup",     "table", "tbody",    "td",  "tfoot", "th",      "thead",
    "time", "tr",      "tt",     "u",          "ul",      "var",   "wbr"};

// Follows the order of `AttributeName` in the same way.
constexpr std::array<std::string_view, static_cast<std::size_t>(AttributeName::Count)> kAttributeNames = {
    "id", "class", "lang", "href", "src", "alt", "title", "colspan", "rowspan", "start", "value", "style"};

// With a length given, GLib also refuses a NUL byte inside the range, so accepted text holds none.
bool Valid(std::string_view utf8) { return g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr); }

// "<n>\n" then n bytes and "\n": the bytes, or false when the lengths do not hold.
bool ReadCounted(std::string_view& data, std::string_view& bytes) {
    // For an unsigned type `from_chars` takes no sign and no leading space, and reports a number
    // too large for `size_t` as an error, so such a count ends the reading.
    std::size_t n = 0;
    const auto r = std::from_chars(data.data(), data.data() + data.size(), n);
    if (r.ec != std::errc() || r.ptr == data.data() || r.ptr == data.data() + data.size() || *r.ptr != '\n')
        return false;
    data.remove_prefix(static_cast<std::size_t>(r.ptr - data.data()) + 1);
    // The bytes need a line break after them. From "3\nabc\n" there remain 4 bytes with n = 3, and
    // data[3] is that line break; with n = 4 the record is refused.
    if (n >= data.size() || data[n] != '\n') return false;  // n < size: no overflow in n + 1
    bytes = data.substr(0, n);
    data.remove_prefix(n + 1);
    return true;
}

void WriteCounted(std::string& out, std::string_view bytes) {
    out += std::to_string(bytes.size());
    out += '\n';
    out += bytes;
    out += '\n';
}

// Writes `index`, its later siblings and all they hold. For an empty body `index` is `kNone` and
// nothing is written.
void WriteNode(const PageTree& tree, std::uint32_t index, std::string& out) {
    // Iterative walk: a page's nesting never costs stack.
    std::uint32_t n = index;
    while (n != PageTree::kNone) {
        const PageTree::Node& node = tree.nodes[n];
        if (node.isText) {
            out += "T ";
            WriteCounted(out, tree.Text(node));
        } else {
            out += "< ";
            out += TagName(node.tag);
            out += '\n';
            // Attributes come before any child, since the reader accepts them just after the
            // element's opening line.
            for (std::uint32_t a = node.begin; a < node.begin + node.length; ++a) {
                const PageTree::Attribute& attribute = tree.attributes[a];
                out += "= ";
                out += AttributeNameText(attribute.name);
                out += ' ';
                WriteCounted(out, std::string_view(tree.values).substr(attribute.begin, attribute.length));
            }
            // The closing line of an element with children is left to the climb below, which
            // writes it after the last child.
            if (node.firstChild != PageTree::kNone) {
                n = node.firstChild;
                continue;
            }
            out += ">\n";
        }
        // Up until an element with a next sibling, closing each element left.
        while (n != PageTree::kNone && tree.nodes[n].next == PageTree::kNone) {
            // For a body holding a div holding a p with text, the climb from the text writes ">"
            // for the p, then for the div, and stops at the body, which has no line of its own.
            n = tree.nodes[n].parent;
            if (n == 0 || n == PageTree::kNone) return;
            out += ">\n";
        }
        if (n != PageTree::kNone) n = tree.nodes[n].next;
    }
}

// Builds through `Open`, `AddAttribute`, `AddText` and `Close`, so a record meets the same limits
// as a tree built from a page. On failure `tree` is left half built; `ParseTree` clears it.
bool ReadTree(std::string_view data, PageTree& tree) {
    if (data.size() > kMaxTreeBytes || data.substr(0, kTreeHeader.size()) != kTreeHeader) return false;
    data.remove_prefix(kTreeHeader.size());
    bool styleRead = false;
    while (!data.empty()) {
        // Each item begins with its kind and one more byte: a line break for ">", a space for the
        // others.
        if (data.size() < 2 || (data[1] != ' ' && data[1] != '\n')) return false;
        const char kind = data[0];
        if (kind == '>') {
            // Elements past `kMaxDepth` are not in `Depth`, but the kept ones above them are, so
            // their closing lines pass this test too.
            if (data[1] != '\n' || tree.Depth() == 0) return false;
            tree.Close();
            data.remove_prefix(2);
            continue;
        }
        if (data[1] != ' ') return false;
        data.remove_prefix(2);
        std::string_view bytes;
        if (kind == 'S') {
            // The style sheet may be absent or stand anywhere between items, but a second one is
            // refused.
            if (styleRead || !ReadCounted(data, bytes) || !Valid(bytes) || bytes.size() > kMaxStyleSheetBytes)
                return false;
            tree.styleSheet.assign(bytes);
            styleRead = true;
        } else if (kind == 'T') {
            if (!ReadCounted(data, bytes) || !Valid(bytes) || !tree.AddText(bytes)) return false;
        } else if (kind == '<') {
            const std::size_t end = data.find('\n');
            Tag tag;
            // `tag` is read after `TagFromName` has set it. A body is refused because the tree
            // already has its root.
            if (end == std::string_view::npos || !TagFromName(data.substr(0, end), tag) || tag == Tag::Body ||
                !tree.Open(tag))
                return false;
            data.remove_prefix(end + 1);
        } else if (kind == '=') {
            const std::size_t space = data.find(' ');
            AttributeName name;
            if (space == std::string_view::npos || !AttributeFromName(data.substr(0, space), name)) return false;
            data.remove_prefix(space + 1);
            if (!ReadCounted(data, bytes) || !Valid(bytes) || !tree.AddAttribute(name, bytes)) return false;
        } else {
            return false;
        }
    }
    while (tree.Depth() > 0) tree.Close();
    // A record may end with elements open; the loop above closes them, those past the depth limit
    // first.
    return true;
}

}  // namespace

// A value past the table, such as `Tag::Count`, gives the last name instead of reading outside it.
std::string_view TagName(Tag tag) { return kTagNames[std::min(static_cast<std::size_t>(tag), kTagNames.size() - 1)]; }

bool TagFromName(std::string_view name, Tag& tag) {
    for (std::size_t i = 0; i < kTagNames.size(); ++i) {
        if (kTagNames[i] == name) {
            tag = static_cast<Tag>(i);
            return true;
        }
    }
    return false;
}

std::string_view AttributeNameText(AttributeName name) {
    return kAttributeNames[std::min(static_cast<std::size_t>(name), kAttributeNames.size() - 1)];
}

bool AttributeFromName(std::string_view name, AttributeName& out) {
    for (std::size_t i = 0; i < kAttributeNames.size(); ++i) {
        if (kAttributeNames[i] == name) {
            out = static_cast<AttributeName>(i);
            return true;
        }
    }
    return false;
}

bool IsVoid(Tag tag) {
    return tag == Tag::Br || tag == Tag::Hr || tag == Tag::Img || tag == Tag::Col || tag == Tag::Wbr;
}

// The root sits at index 0 from the start, so `Append` has a parent when no element is open.
PageTree::PageTree() { nodes.push_back(Node{}); }

std::string_view PageTree::Get(const Node& n, AttributeName name) const {
    // A text node's `begin` and `length` count bytes of `text`, so they must not be used as
    // attribute indexes.
    if (n.isText) return {};
    for (std::uint32_t a = n.begin; a < n.begin + n.length && a < attributes.size(); ++a) {
        if (attributes[a].name == name)
            return std::string_view(values).substr(attributes[a].begin, attributes[a].length);
    }
    return {};
}

// Tells an attribute with an empty value from a missing one, which `Get` cannot.
bool PageTree::Has(const Node& n, AttributeName name) const {
    if (n.isText) return false;
    for (std::uint32_t a = n.begin; a < n.begin + n.length && a < attributes.size(); ++a)
        if (attributes[a].name == name) return true;
    return false;
}

// Links the node as the last child of the innermost open element, or of the body. A parent's first
// child, say 1, becomes both `firstChild` and `lastChild`; the next, say 5, is set as node 1's
// `next` and replaces `lastChild`.
std::uint32_t PageTree::Append(Node node) {
    const std::uint32_t parent = m_open.empty() ? 0 : m_open.back();
    const std::uint32_t index = static_cast<std::uint32_t>(nodes.size());
    node.parent = parent;
    // This reference is valid until `push_back`, which may move the nodes, so the links are set
    // first.
    Node& p = nodes[parent];
    if (p.lastChild == kNone)
        p.firstChild = index;
    else
        nodes[p.lastChild].next = index;
    p.lastChild = index;
    nodes.push_back(node);
    return index;
}

bool PageTree::Open(Tag tag) {
    m_attributesOpen = false;
    // The body counts towards the limit.
    if (nodes.size() >= kMaxNodes) return false;
    // A void element holds nothing: what follows its opening goes beside it, not into it.
    if (!m_open.empty() && IsVoid(nodes[m_open.back()].tag)) return false;
    // With 64 elements open, the next is counted but gets no node, and what it holds goes to the
    // 64th. The count lets `Close` match each closing to its opening.
    if (m_open.size() >= kMaxDepth || m_deeper > 0) {
        ++m_deeper;
        return true;
    }
    Node node;
    node.tag = tag;
    // The element's attributes will start here. They stay in one run because `AddAttribute` serves
    // just the newest element, until a child, text or a closing follows.
    node.begin = static_cast<std::uint32_t>(attributes.size());
    m_open.push_back(Append(node));
    m_attributesOpen = true;
    return true;
}

bool PageTree::AddAttribute(AttributeName name, std::string_view value) {
    // The attributes of an element that is not kept are dropped, but one that is too long still
    // fails.
    if (m_deeper > 0) return value.size() <= kMaxAttributeBytes;
    if (!m_attributesOpen || value.size() > kMaxAttributeBytes || values.size() + value.size() > kMaxTreeBytes)
        return false;
    Node& node = nodes[m_open.back()];
    if (Has(node, name)) return false;  // each attribute once
    // `begin` is the size of `values` before the value is appended, so this must come before the
    // append.
    attributes.push_back(
        Attribute{name, static_cast<std::uint32_t>(values.size()), static_cast<std::uint32_t>(value.size())});
    values += value;
    ++node.length;
    return true;
}

bool PageTree::AddText(std::string_view utf8) {
    m_attributesOpen = false;
    // Empty text makes no node, yet it still ends the element's run of attributes.
    if (utf8.empty()) return true;
    if (nodes.size() >= kMaxNodes || text.size() + utf8.size() > kMaxTreeBytes) return false;
    if (!m_open.empty() && IsVoid(nodes[m_open.back()].tag)) return false;
    // Text right after text (nesting cut at kMaxDepth) joins the node before it.
    const std::uint32_t parent = m_open.empty() ? 0 : m_open.back();
    // If the parent's last child is text, its bytes are the end of `text`, so a longer `length`
    // covers the new ones. In the deepest kept element, "a", a cut element with "b", then "c"
    // become one node "abc".
    if (const std::uint32_t last = nodes[parent].lastChild; last != kNone && nodes[last].isText) {
        nodes[last].length += static_cast<std::uint32_t>(utf8.size());
        text += utf8;
        return true;
    }
    Node node;
    node.isText = true;
    node.begin = static_cast<std::uint32_t>(text.size());
    node.length = static_cast<std::uint32_t>(utf8.size());
    text += utf8;
    Append(node);
    return true;
}

void PageTree::Close() {
    m_attributesOpen = false;
    // Elements past the limit are the innermost, so they close first. With nothing open, the call
    // changes no node.
    if (m_deeper > 0) {
        --m_deeper;
        return;
    }
    if (!m_open.empty()) m_open.pop_back();
}

std::string SerializeTree(const PageTree& tree) {
    std::string out(kTreeHeader);
    // Written even when the sheet is empty, as "S 0" and an empty line, which the reader accepts.
    out += "S ";
    WriteCounted(out, tree.styleSheet);
    if (!tree.nodes.empty()) WriteNode(tree, tree.nodes[0].firstChild, out);
    return out;
}

bool ParseTree(std::string_view data, PageTree& tree) {
    // Cleared before reading because `ReadTree` adds to what is there, and again on failure so
    // that no partial tree is left.
    tree = PageTree{};
    if (ReadTree(data, tree)) return true;
    tree = PageTree{};
    return false;
}

}  // namespace pagerecord
