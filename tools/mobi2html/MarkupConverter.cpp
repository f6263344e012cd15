// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/MarkupConverter.h"

#include <cctype>
#include <string>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "stdutil/XmlEscape.h"
#include "tools/mobi2html/ElementRules.h"
#include "tools/mobi2html/ElementStyle.h"
#include "tools/mobi2html/HeadingGuess.h"
#include "tools/mobi2html/HtmlNode.h"
#include "tools/mobi2html/ImageType.h"
#include "tools/mobi2html/SafeStyle.h"
#include "tools/mobi2html/VisibleText.h"

namespace mobi2html {

namespace {

constexpr std::string_view kPageBreak = "<div class=\"newpage\"></div>";

// An empty line made of a paragraph, division or quotation that holds only white space.
bool IsSpacer(xmlNode* node, std::string_view name) {
    if (name != "p" && name != "div" && name != "blockquote") return false;
    std::string text;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        // Any child element, even an empty one, makes the block ordinary content.
        if (child->type != XML_TEXT_NODE || child->content == nullptr) return false;
        text += reinterpret_cast<const char*>(child->content);
    }
    // Turns UTF-8 no-break spaces into plain ones so that IsBlank sees only ordinary white space;
    // a paragraph holding just a no-break space is the typical spacer.
    for (std::size_t nbsp; (nbsp = text.find("\xC2\xA0")) != std::string::npos;) text.replace(nbsp, 2, " ");
    // A block with no text at all is not a spacer.
    return !text.empty() && IsBlank(text);
}

// A language tag fit for a lang attribute ("en-GB", "zh-Hant"), or "" for a value that is none.
std::string LanguageTag(const std::string& value) {
    if (value.empty() || value.size() > 35 || !std::isalpha(static_cast<unsigned char>(value[0]))) return {};
    for (const char c : value)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return {};
    return value;
}

std::string Quoted(const char* name, std::string_view value) {
    return std::string(" ") + name + "=\"" + MarkupEscaped(value, EscapedQuotes::Double) + "\"";
}

// A whole number of at most nine digits (a list's start or an item's number), or "".
std::string ListNumber(const std::string& value) {
    const std::size_t digits = value.size() - (value.starts_with('-') ? 1 : 0);
    if (digits == 0 || digits > 9) return {};
    for (std::size_t i = value.size() - digits; i < value.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(value[i]))) return {};
    return value;
}

// The book's attributes that the page keeps on one of its elements: classes, language (an
// xml:lang as lang), direction, title, list numbers, and `style` (the page's declarations,
// then the book's, which win where both set a property).
std::string KeptAttributes(xmlNode* node, std::string_view tag, const std::string& style) {
    std::string out;
    if (const std::string classes = SafeClassNames(AttributeValue(node, "class")); !classes.empty())
        out += Quoted("class", classes);
    std::string lang = LanguageTag(AttributeValue(node, "lang"));
    if (lang.empty()) lang = LanguageTag(AttributeValue(node, "xml:lang"));
    if (!lang.empty()) out += Quoted("lang", lang);
    if (const std::string dir = AttributeValue(node, "dir"); dir == "ltr" || dir == "rtl" || dir == "auto")
        out += Quoted("dir", dir);
    if (const std::string title = AttributeValue(node, "title"); !title.empty()) out += Quoted("title", title);
    if (tag == "ol")
        if (const std::string start = ListNumber(AttributeValue(node, "start")); !start.empty())
            out += Quoted("start", start);
    if (tag == "li")
        if (const std::string value = ListNumber(AttributeValue(node, "value")); !value.empty())
            out += Quoted("value", value);
    if (!style.empty()) out += Quoted("style", style);
    return out;
}

}  // namespace

// `doc` is a raw pointer that ~MarkupConverter frees, so copies of a Part do not own the tree.
struct MarkupConverter::Part {
    std::size_t uid;
    xmlDocPtr doc;
};

struct MarkupConverter::Context {
    std::size_t uid = 0;
    double size = 1.0;    // font size relative to the body text
    bool inLink = false;  // links do not nest
    bool inHeading = false;
    bool inText = false;  // inside a paragraph, heading, list item, table or inline element
    // Bold or italic the book's styles ask of an enclosing block that could not wrap its
    // content in <b> or <i> (it holds blocks): its blocks and text wrap their own content.
    bool bold = false;
    bool italic = false;
};

// Both arguments are kept as references and must outlive the converter.
MarkupConverter::MarkupConverter(ImageCatalog& images, const ClassStyles& styles)
    : m_images(images), m_styles(styles) {}

MarkupConverter::~MarkupConverter() {
    for (Part& part : m_parts) xmlFreeDoc(part.doc);
}

bool MarkupConverter::AddPart(std::size_t uid, std::string_view markup) {
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    xmlDocPtr doc = htmlReadMemory(markup.data(), static_cast<int>(markup.size()), nullptr, "UTF-8", options);
    if (doc == nullptr) return false;
    m_parts.push_back({uid, doc});
    m_links.AddPart(uid, xmlDocGetRootElement(doc));
    // The part's own style elements (in its head or its body) join the book's style sheets.
    auto styles = [&](auto&& self, xmlNode* node) -> void {
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            if (ElementName(node) == "style") {
                xmlChar* text = xmlNodeGetContent(node);
                if (text != nullptr) m_embeddedStyles.emplace_back(reinterpret_cast<const char*>(text));
                xmlFree(text);
            } else {
                self(self, node->children);
            }
        }
    };
    styles(styles, xmlDocGetRootElement(doc));
    return true;
}

std::optional<std::size_t> MarkupConverter::LeadingImage() const {
    std::optional<std::size_t> found;
    bool text = false;
    // The lambda takes itself as a parameter in order to recurse. Once `found` or `text` is set,
    // the loops on all levels stop.
    auto walk = [&](auto&& self, xmlNode* node) -> void {
        for (; node != nullptr && !found && !text; node = node->next) {
            if (node->type == XML_TEXT_NODE && node->content != nullptr) {
                text = !IsBlank(reinterpret_cast<const char*>(node->content));
            } else if (node->type == XML_ELEMENT_NODE) {
                const std::string name = ElementName(node);
                if (kSkipped.count(name) != 0) continue;
                if (name == "img" || name == "image") {
                    for (const char* attribute : {"src", "xlink:href", "href"}) {
                        if (const std::string ref = AttributeValue(node, attribute); !ref.empty()) {
                            // The first attribute that is not empty decides. If it names no
                            // resource, `found` stays empty and the search goes on.
                            found = ImageCatalog::ResourceOfReference(ref);
                            break;
                        }
                    }
                    if (found) return;
                }
                self(self, node->children);
            }
        }
    };
    if (!m_parts.empty()) walk(walk, xmlDocGetRootElement(m_parts.front().doc));
    return found;
}

std::string MarkupConverter::BodyHtml() {
    m_out.clear();
    m_bareClosed.clear();
    for (const Part& part : m_parts) {
        xmlNode* root = xmlDocGetRootElement(part.doc);
        if (root == nullptr) continue;
        // The classes and language of the part's body (or its html element) go on a division
        // of their own inside the part's, whose markup stays the page's.
        xmlNode* body = nullptr;
        for (xmlNode* child = root->children; child != nullptr && body == nullptr; child = child->next)
            if (child->type == XML_ELEMENT_NODE && ElementName(child) == "body") body = child;
        const std::string classes = body != nullptr ? SafeClassNames(AttributeValue(body, "class")) : std::string();
        std::string lang;
        for (xmlNode* holder : {body, root}) {
            if (holder == nullptr || !lang.empty()) continue;
            lang = LanguageTag(AttributeValue(holder, "lang"));
            if (lang.empty()) lang = LanguageTag(AttributeValue(holder, "xml:lang"));
        }
        m_out += "<div class=\"part";
        if (m_contentOnPage) m_out += " newpage";
        m_out += "\" id=\"p" + std::to_string(part.uid) + "\">\n";
        const bool inner = !classes.empty() || !lang.empty();
        if (inner)
            m_out += "<div" + (classes.empty() ? std::string() : Quoted("class", classes)) +
                     (lang.empty() ? std::string() : Quoted("lang", lang)) + ">";
        m_contentOnPage = false;
        Context ctx;
        ctx.uid = part.uid;
        if (ElementName(root) == "html")
            EmitChildren(root, ctx);
        else
            EmitElement(root, ctx);
        if (inner) m_out += "</div>";
        m_out += "\n</div>\n";
    }
    // A break at the very end would only add an empty page.
    if (m_lastBreak != std::string::npos) m_out.erase(m_lastBreak, kPageBreak.size());
    m_lastBreak = std::string::npos;
    return std::move(m_out);
}

namespace {

// Letters and digits: what a word is made of, as far as where a word ends goes.
bool WordCharacter(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<unsigned char>(c)) != 0;
    // Above ASCII: letters, save the signs of Latin-1, the punctuation and symbol blocks and
    // the CJK punctuation.
    return c != 0xD7 && c != 0xF7 && c >= 0xC0 && !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) &&
           c != 0xFEFF;
}

char32_t DecodeAt(std::string_view s, std::size_t i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(extra) && i + k < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

char32_t LastCharacter(std::string_view s) {
    std::size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
    return i > 0 ? DecodeAt(s, i - 1) : 0;
}

// Nodes a look for the text beside an element passes at most: a word's neighbour is close by.
constexpr int kNeighbourSteps = 64;

// The first (or last) character of the text in `node`'s subtree before any block; 0 where a
// block, a line break or nothing comes first (within the steps).
char32_t EdgeCharacter(xmlNode* node, bool first, int& steps) {
    for (xmlNode* n = first ? node->children : node->last; n != nullptr && steps-- > 0; n = first ? n->next : n->prev) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            const std::string_view text = n->content ? reinterpret_cast<const char*>(n->content) : "";
            if (!text.empty()) return first ? DecodeAt(text, 0) : LastCharacter(text);
        } else if (n->type == XML_ELEMENT_NODE) {
            const std::string name = ElementName(n);
            if (kBlockish.count(name) != 0 || name == "br" || name == "img") return 0;
            if (const char32_t c = EdgeCharacter(n, first, steps); c != 0) return c;
        }
    }
    return 0;
}

// The first character of the text after `node` in its block; 0 where the block ends first.
char32_t CharacterAfter(xmlNode* node) {
    int steps = kNeighbourSteps;
    for (xmlNode* n = node; n != nullptr && steps-- > 0;) {
        if (n->next == nullptr) {
            n = n->parent;
            if (n == nullptr || n->type != XML_ELEMENT_NODE || kBlockish.count(ElementName(n)) != 0) return 0;
            continue;
        }
        n = n->next;
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            const std::string_view text = n->content ? reinterpret_cast<const char*>(n->content) : "";
            if (!text.empty()) return DecodeAt(text, 0);
        } else if (n->type == XML_ELEMENT_NODE) {
            const std::string name = ElementName(n);
            if (kBlockish.count(name) != 0 || name == "br" || name == "img") return 0;
            if (const char32_t c = EdgeCharacter(n, true, steps); c != 0) return c;
        }
    }
    return 0;
}

// The last character of the text written so far in the current block; 0 where a block or a
// line break ends what is written.
char32_t CharacterWritten(const std::string& out) {
    std::size_t end = out.size();
    while (end > 0 && out[end - 1] == '>') {
        const std::size_t open = out.rfind('<', end - 1);
        if (open == std::string::npos) return 0;
        std::size_t b = open + 1;
        if (b < end && out[b] == '/') ++b;
        std::size_t e = b;
        while (e < end && std::isalnum(static_cast<unsigned char>(out[e]))) ++e;
        const std::string_view name(out.data() + b, e - b);
        if (kBlockish.count(name) != 0 || name == "br" || name == "img") return 0;
        end = open;
    }
    const std::string_view text(out.data(), end);
    if (!text.empty() && text.back() == ';') return 0;  // a character reference: never a letter here
    return LastCharacter(text);
}

// Whether an element has a block among its children.
bool HoldsBlocks(xmlNode* node) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE && kBlockish.count(ElementName(child)) != 0) return true;
    return false;
}

}  // namespace

void MarkupConverter::EmitChildren(xmlNode* node, const Context& ctx) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content == nullptr) continue;
            const std::string_view text = reinterpret_cast<const char*>(child->content);
            const bool wrap = !IsBlank(text);
            if (wrap && ctx.bold) m_out += "<b>";
            if (wrap && ctx.italic) m_out += "<i>";
            EmitText(text);
            if (wrap && ctx.italic) m_out += "</i>";
            if (wrap && ctx.bold) m_out += "</b>";
        } else if (child->type == XML_ELEMENT_NODE) {
            EmitElement(child, ctx);
        }
    }
}

void MarkupConverter::EmitText(std::string_view text) {
    if (!IsBlank(text)) {
        // Text made only of invisible characters can fill a page here without counting as readable
        // text.
        m_hasText = m_hasText || HasVisibleCharacter(text);
        m_contentOnPage = true;
        m_lastBreak = std::string::npos;
    }
    // Blank text is written as well, since it separates the words of neighbouring inline elements.
    m_out += MarkupEscaped(text, EscapedQuotes::None);
}

void MarkupConverter::EmitImage(const std::string& file, std::string_view alt, xmlNode* node) {
    // Images keep their own size, but never get wider than the text or taller than a page.
    std::string classes = "illustration";
    if (node != nullptr)
        if (const std::string own = SafeClassNames(AttributeValue(node, "class")); !own.empty()) classes += " " + own;
    m_out += "<img class=\"" + classes + "\" src=\"" + MarkupEscaped(file, EscapedQuotes::Double) + "\" alt=\"" +
             MarkupEscaped(alt, EscapedQuotes::Double) + "\"";
    if (node != nullptr) {
        if (const std::string title = AttributeValue(node, "title"); !title.empty()) m_out += Quoted("title", title);
        std::string lang = LanguageTag(AttributeValue(node, "lang"));
        if (lang.empty()) lang = LanguageTag(AttributeValue(node, "xml:lang"));
        if (!lang.empty()) m_out += Quoted("lang", lang);
    }
    const auto part = m_images.Files().find(file);
    if (part != m_images.Files().end()) {
        const int percent = PageFitWidthPercent(SniffImageSize(part->second->data, part->second->size));
        if (percent < 100) m_out += " style=\"max-width:" + std::to_string(percent) + "%\"";
    }
    m_out += ">";
    m_contentOnPage = true;
    m_lastBreak = std::string::npos;
}

void MarkupConverter::EmitSvgImages(xmlNode* node) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const std::string name = ElementName(child);
        if (name == "image" || name == "img") {
            std::string ref = AttributeValue(child, "xlink:href");
            if (ref.empty()) ref = AttributeValue(child, "href");
            if (const std::string file = m_images.FileForReference(ref); !file.empty()) EmitImage(file, "", nullptr);
        } else {
            EmitSvgImages(child);
        }
    }
}

void MarkupConverter::EmitPageBreak() {
    if (!m_contentOnPage) return;  // no empty pages: a break right after another one, or at the start, is dropped
    // Text or an image written later clears this position, so at the end it marks a break only if
    // nothing visible came after it.
    m_lastBreak = m_out.size();
    m_out += kPageBreak;
    m_contentOnPage = false;
}

void MarkupConverter::EmitElement(xmlNode* node, const Context& ctx) {
    const std::string name = ElementName(node);
    if (IsPageBreak(name)) {
        EmitPageBreak();
        return;
    }
    if (kSkipped.count(name) != 0) return;
    if (kDroppedEmpty.count(name) != 0) {
        EmitChildren(node, ctx);
        return;
    }
    const std::string id =
        AttributeValue(node, "id").empty() && name == "a" ? AttributeValue(node, "name") : AttributeValue(node, "id");
    if (!id.empty() && !ctx.inText && m_chapterAnchors.count(id) != 0) EmitPageBreak();
    const std::string anchor = id.empty() ? std::string{} : AnchorId(ctx.uid, id);
    const std::string anchorTag =
        anchor.empty() ? std::string{} : "<a id=\"" + MarkupEscaped(anchor, EscapedQuotes::Double) + "\"></a>";
    if (name == "svg") {
        m_out += anchorTag;
        EmitSvgImages(node);
        return;
    }
    if (name == "img" || name == "image") {
        m_out += anchorTag;
        std::string ref = AttributeValue(node, "src");
        if (ref.empty()) ref = AttributeValue(node, "xlink:href");
        if (const std::string file = m_images.FileForReference(ref); !file.empty())
            EmitImage(file, AttributeValue(node, "alt"), node);
        return;
    }
    if (name == "br" || name == "hr") {
        m_out += anchorTag + "<" + name +
                 KeptAttributes(node, name, SafeDeclarations(AttributeValue(node, "style"), StyleReach::Renderer)) +
                 ">";
        return;
    }
    if (name == "body") {
        m_out += anchorTag;
        EmitChildren(node, ctx);
        return;
    }

    // A block holding nothing but a space stands for an empty line (between the stanzas of a
    // poem, or the sections of a chapter); a browser would draw nothing, so draw the gap.
    if (!ctx.inText && IsSpacer(node, name)) {
        m_out += anchorTag + "<div class=\"gap\"></div>";
        return;
    }
    const StyleHint hint = HintOf(node, m_styles);
    Context inner = ctx;
    inner.size = ChildSizeFactor(node, name, ctx.size, hint);

    std::string tag;
    bool block = false;
    bool inferredHeading = false;  // a paragraph of the book's made a heading by its look
    std::string href;
    if (const int level = HeadingLevelOf(name); level > 0) {
        if (!ctx.inHeading)  // a heading inside a heading only adds its text
            tag = std::string("h") + std::to_string(level);
        block = true;
    } else if (kSameBlock.count(name) != 0 || kDivBlock.count(name) != 0) {
        tag = kSameBlock.count(name) != 0 ? name : "div";
        block = true;
        if (kTablePart.count(tag) != 0 && m_tables.Flattened(node)) tag = "div";
        if ((name == "p" || name == "div" || name == "center") && !ctx.inHeading) {
            if (const int level = InferredHeadingLevel(node, ctx.size, m_styles); level > 0) {
                tag = std::string("h") + std::to_string(level);
                inferredHeading = true;
            }
        }
    } else if (name == "a") {
        href = ctx.inLink ? std::string{} : m_links.Resolve(AttributeValue(node, "href"), ctx.uid);
        if (!href.empty()) tag = "a";
    } else if (kSameInline.count(name) != 0) {
        tag = name;
    } else if (name == "font") {
        // Its size, face and colour become the span's style; but a run that begins or ends
        // inside a word (an old book's small capitals: "D<font size=1>RINK</font>") passes its
        // text on without a span, so the word stays one piece of text.
        const bool insideWord = (WordCharacter(CharacterWritten(m_out)) &&
                                 [&] {
                                     int steps = kNeighbourSteps;
                                     return WordCharacter(EdgeCharacter(node, true, steps));
                                 }()) ||
                                ([&] {
                                    int steps = kNeighbourSteps;
                                    return WordCharacter(EdgeCharacter(node, false, steps));
                                }() &&
                                 WordCharacter(CharacterAfter(node)));
        if (!insideWord) tag = "span";
    }
    const bool heading = HeadingLevelOf(tag) > 0;
    inner.inHeading = ctx.inHeading || heading;
    inner.inLink = ctx.inLink || tag == "a";
    inner.inText = ctx.inText || (tag != "div" && tag != "blockquote" && tag != "ul" && tag != "ol" && tag != "dl");

    bool bare = false;  // an inline element without attributes
    if (tag.empty()) {
        m_out += anchorTag;
    } else {
        const std::size_t openAt = m_out.size();
        m_out += "<" + tag;
        if (!anchor.empty()) m_out += " id=\"" + MarkupEscaped(anchor, EscapedQuotes::Double) + "\"";
        if (!href.empty()) m_out += " href=\"" + MarkupEscaped(href, EscapedQuotes::Double) + "\"";
        const std::string old = OldFormatDeclarations(
            node, name, name == "font" && inner.size != ctx.size && ctx.size > 0 ? inner.size / ctx.size : 0.0);
        const std::string own = SafeDeclarations(AttributeValue(node, "style"), StyleReach::Renderer);
        // The alignment the book gives by attribute or class; its style attribute's own says it already.
        std::string style = block && !hint.align.empty() && own.find("text-align:") == std::string::npos
                                ? "text-align:" + hint.align
                                : std::string();
        // A heading made from a paragraph keeps the paragraph's weight: a heading is drawn bold
        // by default, the book's paragraph was not.
        const std::string weight =
            inferredHeading && !hint.bold.value_or(false) && own.find("font-weight:") == std::string::npos
                ? "font-weight:normal"
                : "";
        for (const std::string* part : {&old, &own, &weight})
            if (!part->empty()) style += (style.empty() ? "" : ";") + *part;
        m_out += KeptAttributes(node, tag, style);
        if (tag == "td" || tag == "th") {
            const TableLimits::Spans spans = m_tables.SpansOf(node);
            if (spans.colspan > 1) m_out += " colspan=\"" + std::to_string(spans.colspan) + "\"";
            if (spans.rowspan > 1) m_out += " rowspan=\"" + std::to_string(spans.rowspan) + "\"";
        }
        m_out += ">";
        // An inline element without attributes right after one of its kind continues it
        // ("<b>A</b><b>LICE</b>" is "<b>ALICE</b>"): one element, so the word stays one piece.
        bare = kSameInline.count(tag) != 0 && m_out.size() - openAt == tag.size() + 2;
        if (bare && m_bareClosed == tag && m_bareClosedEnd == openAt) m_out.erase(openAt - (tag.size() + 3));
    }
    // A cell's content in a block the renderer keeps on one page: a row cut by a page end
    // would come back from the PDF with its cells' last lines after its last cell.
    const bool cell = tag == "td" || tag == "th";
    if (cell) m_out += "<div class=\"cell\">";
    // Bold and italic from the book's styles become <b> and <i> around the content, except in
    // elements whose children must be rows, items or cells.
    static const ElementNames structural = {"ul", "ol", "dl", "table", "thead", "tbody", "tfoot", "tr"};
    // Nor around blocks: an <i> holding paragraphs would end where the first one begins, and
    // the paragraphs would lose it; the blocks wrap their own content instead.
    const bool canWrap = structural.count(tag) == 0 && !HoldsBlocks(node);
    const bool wantBold = hint.bold.value_or(ctx.bold) && tag != "b" && tag != "strong" && !heading;
    const bool wantItalic = hint.italic.value_or(ctx.italic) && tag != "i" && tag != "em";
    const bool addBold = canWrap && wantBold;
    const bool addItalic = canWrap && wantItalic;
    inner.bold = wantBold && !canWrap;
    inner.italic = wantItalic && !canWrap;
    if (addBold) m_out += "<b>";
    if (addItalic) m_out += "<i>";
    EmitChildren(node, inner);
    if (addItalic) m_out += "</i>";
    if (addBold) m_out += "</b>";
    if (cell) m_out += "</div>";
    if (!tag.empty()) {
        m_out += "</" + tag + ">";
        m_bareClosed = bare ? tag : std::string();
        m_bareClosedEnd = m_out.size();
    }
}

}  // namespace mobi2html
