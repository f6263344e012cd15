// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pagerecord/HtmlTree.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "stdutil/Lower.h"
#include "stdutil/TextKey.h"

namespace pagerecord {

namespace {

constexpr std::size_t kValueLimit = 2000;

// A libxml2 name in lower case, "" for none.
std::string Lower(const xmlChar* name) { return ::Lower(name ? reinterpret_cast<const char*>(name) : ""); }

// Folds runs of white space (control characters included) into single spaces.
std::string CleanText(const std::string& raw) {
    std::string out = FoldSpaces(raw);
    if (out.size() > kValueLimit) {
        // Cut at the limit, before the character the limit falls in.
        size_t cut = kValueLimit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

std::string NodeText(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

// Elements whose text the renderer does not draw.
bool Hidden(const std::string& name) {
    return name == "head" || name == "title" || name == "script" || name == "style" || name == "noscript" ||
           name == "template";
}

void AddAttributes(const xmlNode* node, Tag tag, PageTree& tree) {
    std::string id = XmlAttribute(node, "id");
    if (id.empty() && tag == Tag::A) id = XmlAttribute(node, "name");  // an old page's link target
    std::string lang = XmlAttribute(node, "lang");
    if (lang.empty()) lang = XmlAttribute(node, "xml:lang");
    auto add = [&](AttributeName name, const std::string& value) {
        // A value past the limit carries no meaning a book needs: left out.
        if (!value.empty() && value.size() <= kMaxAttributeBytes) tree.AddAttribute(name, value);
    };
    add(AttributeName::Id, id);
    add(AttributeName::Class, XmlAttribute(node, "class"));
    add(AttributeName::Lang, lang);
    if (tag == Tag::A) add(AttributeName::Href, XmlAttribute(node, "href"));
    if (tag == Tag::Img) {
        add(AttributeName::Src, XmlAttribute(node, "src"));
        if (const xmlAttr* alt = xmlHasProp(node, reinterpret_cast<const xmlChar*>("alt")); alt)
            tree.AddAttribute(AttributeName::Alt, XmlAttribute(node, "alt").substr(0, kMaxAttributeBytes));
    }
    add(AttributeName::Title, XmlAttribute(node, "title"));
    if (tag == Tag::Td || tag == Tag::Th) {
        add(AttributeName::Colspan, XmlAttribute(node, "colspan"));
        add(AttributeName::Rowspan, XmlAttribute(node, "rowspan"));
    }
    if (tag == Tag::Ol) add(AttributeName::Start, XmlAttribute(node, "start"));
    if (tag == Tag::Li) add(AttributeName::Value, XmlAttribute(node, "value"));
    add(AttributeName::Style, XmlAttribute(node, "style"));
}

bool Blank(const char* text) {
    for (; *text; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

// Blocks a phrase the parser ended may be carried into.
bool CarriesPhrase(Tag t) {
    return t == Tag::P || t == Tag::Div || t == Tag::Blockquote || t == Tag::H1 || t == Tag::H2 || t == Tag::H3 ||
           t == Tag::H4 || t == Tag::H5 || t == Tag::H6;
}

// An italic or bold element with nothing but white space in it, right before a block: what
// the parser leaves of a phrase element around blocks.
bool PhraseEndedByBlock(const xmlNode* n, Tag tag) {
    if (tag != Tag::I && tag != Tag::B && tag != Tag::Em && tag != Tag::Strong) return false;
    for (const xmlNode* c = n->children; c; c = c->next)
        if (c->type != XML_TEXT_NODE || (c->content && !Blank(reinterpret_cast<const char*>(c->content)))) return false;
    const xmlNode* next = n->next;
    while (next && next->type == XML_TEXT_NODE && next->content && Blank(reinterpret_cast<const char*>(next->content)))
        next = next->next;
    Tag nextTag;
    return next && next->type == XML_ELEMENT_NODE && TagFromName(Lower(next->name), nextTag) && CarriesPhrase(nextTag);
}

}  // namespace

std::string XmlAttribute(const xmlNode* node, const char* name) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

PageHead HeadOf(xmlDoc* doc) {
    PageHead head;
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (root == nullptr) return head;
    head.language = CleanText(XmlAttribute(root, "lang"));
    // A language tag is letters, digits and hyphens only.
    if (head.language.size() > 35 || !std::all_of(head.language.begin(), head.language.end(),
                                                  [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
        head.language.clear();
    for (const xmlNode* part = root->children; part; part = part->next) {
        if (part->type != XML_ELEMENT_NODE || Lower(part->name) != "head") continue;
        for (const xmlNode* n = part->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            const std::string name = Lower(n->name);
            if (name == "title" && head.title.empty()) head.title = CleanText(NodeText(n));
            if (name == "meta" && head.author.empty()) {
                std::string metaName = XmlAttribute(n, "name");
                std::transform(metaName.begin(), metaName.end(), metaName.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                if (metaName == "author") head.author = CleanText(XmlAttribute(n, "content"));
            }
        }
    }
    return head;
}

bool TreeOf(xmlDoc* doc, PageTree& tree) {
    tree = PageTree{};
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (root == nullptr) return true;
    bool complete = true;
    // The book's style sheet: the style element the page names "book-style" where it has one
    // (the others are the renderer's own rules, which a reader's settings must not meet);
    // otherwise every style sheet of the page, wherever it stands, in order.
    std::string styleSheet;
    std::string bookStyleSheet;
    bool hasBookStyle = false;
    // One iterative walk: a page's nesting never costs stack. `opened` says, for each
    // element entered, how many elements of the tree it opened.
    std::vector<int> opened;
    // The HTML parser ends a phrase element (<i>) where a block begins inside it (<i><p>..</p>
    // <p>..</p></i> becomes an empty <i> before the paragraphs): the phrase is carried into
    // each block after it, up to the end of its parent or the first other content there.
    const xmlNode* carryParent = nullptr;
    const xmlNode* carrySource = nullptr;
    Tag carryTag = Tag::I;
    const xmlNode* n = root;
    bool inBody = false;
    const xmlNode* body = nullptr;
    while (n != nullptr) {
        bool descend = false;
        if (n->type == XML_ELEMENT_NODE) {
            const std::string name = Lower(n->name);
            if (name == "style") {
                if (!hasBookStyle && XmlAttribute(n, "id") == "book-style") {
                    hasBookStyle = true;
                    bookStyleSheet = NodeText(n);
                } else {
                    styleSheet += NodeText(n);
                    styleSheet += '\n';
                }
            } else if (name == "head" && !inBody && n->children) {
                descend = true;  // for its style sheets
                opened.push_back(false);
            } else if (name == "body" && !inBody) {
                inBody = true;
                body = n;
                descend = true;
                opened.push_back(false);
            } else if (!Hidden(name)) {
                Tag tag;
                // An element outside the closed set passes its content to its parent.
                const bool known = inBody && TagFromName(name, tag) && tag != Tag::Body;
                int count = 0;
                if (known) {
                    complete = tree.Open(tag) && complete;
                    AddAttributes(n, tag, tree);
                    count = 1;
                    if (n->parent == carryParent && !CarriesPhrase(tag)) carryParent = nullptr;
                    if (n->parent == carryParent && n->children) {
                        complete = tree.Open(carryTag) && complete;
                        AddAttributes(carrySource, carryTag, tree);
                        count = 2;
                    }
                    if (PhraseEndedByBlock(n, tag)) {
                        carryParent = n->parent;
                        carrySource = n;
                        carryTag = tag;
                    }
                }
                if (known && IsVoid(tag)) {
                    tree.Close();
                } else {
                    descend = n->children != nullptr;
                    if (descend) {
                        opened.push_back(count);
                    } else {
                        for (int k = 0; k < count; ++k) tree.Close();
                    }
                }
            }
        } else if (inBody && (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            complete = tree.AddText(reinterpret_cast<const char*>(n->content)) && complete;
            if (n->parent == carryParent && !Blank(reinterpret_cast<const char*>(n->content))) carryParent = nullptr;
        }
        if (descend) {
            n = n->children;
            continue;
        }
        while (n != nullptr && n->next == nullptr) {
            n = n->parent;
            if (n == nullptr || n == reinterpret_cast<const xmlNode*>(doc) || opened.empty()) {
                n = nullptr;
                break;
            }
            for (int k = opened.back(); k > 0; --k) tree.Close();
            opened.pop_back();
            if (n == body) inBody = false;
            if (n == carryParent) carryParent = nullptr;
        }
        if (n != nullptr) n = n->next;
    }
    while (tree.Depth() > 0) tree.Close();
    if (hasBookStyle) styleSheet = std::move(bookStyleSheet);
    if (styleSheet.size() <= kMaxStyleSheetBytes) tree.styleSheet = std::move(styleSheet);
    return complete;
}

ParsedPage ParsePage(std::string_view html) {
    ParsedPage page;
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(std::min<std::size_t>(html.size(), INT_MAX)), nullptr,
                                    "UTF-8", options);
    if (doc == nullptr) return page;
    page.head = HeadOf(doc);
    page.treeComplete = TreeOf(doc, page.tree);
    xmlFreeDoc(doc);
    return page;
}

}  // namespace pagerecord
