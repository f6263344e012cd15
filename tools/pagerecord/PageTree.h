// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page's tree: every element of the page's body with its tag and the attributes that
// carry meaning, empty elements included, its text nodes, and the page's style sheet. It
// travels inside the PDF (which keeps only positioned text) so that the book can be rebuilt
// as its author made it. A text node's place in the page's comparable text follows from the
// text before it (see PageWalk.h), so the format holds no position that could point outside.
//
// The format is a header line, then one item per line, each length of bytes given before the
// bytes, so nothing needs escaping:
//   S <n>\n<n bytes of style sheet>\n
//   < <tag>\n                       an element opens (its attributes follow at once)
//   = <name> <n>\n<n bytes>\n       an attribute of the element just opened
//   T <n>\n<n bytes of text>\n      a text node
//   >\n                             the innermost open element closes
// The record is hostile input to its reader: every length and count is bounded, tags and
// attribute names come from a closed set, text is valid UTF-8, nesting deeper than
// kMaxDepth keeps its text in the deepest element kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pagerecord {

// Name of the tree when it is embedded in a PDF.
inline constexpr const char* kTreeEmbeddedName = "tomewright-page.txt";
inline constexpr std::size_t kMaxTreeBytes = 64u << 20;
inline constexpr std::size_t kMaxNodes = 2'000'000;
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxAttributeBytes = 16u << 10;
inline constexpr std::size_t kMaxStyleSheetBytes = 2u << 20;

// The elements a tree may hold. Anything else on a page is kept as a span (phrasing) or a
// div (a block) by the writer of the tree.
enum class Tag : std::uint8_t {
    Body,  // the root, never in the format
    A,
    Abbr,
    Address,
    Article,
    Aside,
    B,
    Bdi,
    Bdo,
    Big,
    Blockquote,
    Br,
    Caption,
    Center,
    Cite,
    Code,
    Col,
    Colgroup,
    Dd,
    Del,
    Dfn,
    Div,
    Dl,
    Dt,
    Em,
    Figcaption,
    Figure,
    Font,
    Footer,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    Header,
    Hr,
    I,
    Img,
    Ins,
    Kbd,
    Li,
    Mark,
    Nav,
    Ol,
    P,
    Pre,
    Q,
    Rp,
    Rt,
    Ruby,
    S,
    Samp,
    Section,
    Small,
    Span,
    Strike,
    Strong,
    Sub,
    Sup,
    Table,
    Tbody,
    Td,
    Tfoot,
    Th,
    Thead,
    Time,
    Tr,
    Tt,
    U,
    Ul,
    Var,
    Wbr,
    Count
};

// The attributes a tree keeps.
enum class AttributeName : std::uint8_t {
    Id,
    Class,
    Lang,
    Href,
    Src,
    Alt,
    Title,
    Colspan,
    Rowspan,
    Start,
    Value,
    Style,
    Count
};

std::string_view TagName(Tag tag);
// False for a name outside the closed set (lower case expected).
bool TagFromName(std::string_view name, Tag& tag);
std::string_view AttributeNameText(AttributeName name);
bool AttributeFromName(std::string_view name, AttributeName& out);
// Elements with no content of their own.
bool IsVoid(Tag tag);

struct PageTree {
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Node {
        std::uint32_t parent = kNone, firstChild = kNone, lastChild = kNone, next = kNone;
        std::uint32_t begin = 0;   // text nodes: offset in `text`; elements: first in `attributes`
        std::uint32_t length = 0;  // text nodes: bytes; elements: attribute count
        bool isText = false;
        Tag tag = Tag::Body;
    };
    struct Attribute {
        AttributeName name;
        std::uint32_t begin, length;  // in `values`
    };
    std::vector<Node> nodes;  // nodes[0] is the body; the others in document order
    std::vector<Attribute> attributes;
    std::string text;    // the text nodes' bytes, one after another
    std::string values;  // the attributes' values
    std::string styleSheet;

    PageTree();
    std::string_view Text(const Node& n) const { return std::string_view(text).substr(n.begin, n.length); }
    // The value of an attribute of element `n`, "" when it has none.
    std::string_view Get(const Node& n, AttributeName name) const;
    bool Has(const Node& n, AttributeName name) const;

    // Building, in document order (bounded as the reader is: false once a limit is reached).
    bool Open(Tag tag);
    bool AddAttribute(AttributeName name, std::string_view value);
    bool AddText(std::string_view utf8);
    void Close();
    std::size_t Depth() const { return m_open.size(); }

private:
    std::vector<std::uint32_t> m_open;  // elements open, innermost last
    std::size_t m_deeper = 0;           // elements opened past kMaxDepth, not kept
    bool m_attributesOpen = false;      // the last node is an element still taking attributes
    std::uint32_t Append(Node node);
};

std::string SerializeTree(const PageTree& tree);
// Reads a tree as untrusted input: false, with `tree` empty, when `data` is not a tree record
// or breaks any rule of the format.
bool ParseTree(std::string_view data, PageTree& tree);

}  // namespace pagerecord
