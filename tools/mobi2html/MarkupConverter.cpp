#include "tools/mobi2html/MarkupConverter.h"

#include "textutil/XmlEscape.h"
#include "tools/mobi2html/ImageType.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace mobi2html {

namespace {

using Names = std::set<std::string_view>;

constexpr std::string_view kPageBreak = "<div class=\"newpage\"></div>";

// Dropped with everything inside them.
const Names kSkipped = {"script", "style", "head", "title", "iframe", "frame", "frameset", "object",
    "applet", "noscript", "template", "audio", "video", "canvas", "map", "button", "select",
    "textarea", "option", "math", "metadata", "dc-metadata", "x-metadata", "guide", "output"};
// Empty elements that are dropped. When a parser has put the following text inside one (as
// it may for an unclosed tag), that text is kept.
const Names kDroppedEmpty = {"meta", "link", "base", "embed", "param", "source", "track", "area",
    "input", "col", "reference", "wbr"};
// Kept as they are.
const Names kSameBlock = {"p", "div", "blockquote", "pre", "ul", "ol", "li", "dl", "dt", "dd", "table",
    "thead", "tbody", "tfoot", "tr", "td", "th", "caption", "figure", "figcaption"};
// The parts of a table: plain <div> when the table is too large to lay out as one.
const Names kTablePart = {"table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption"};
// Sectioning elements, kept as plain <div>.
const Names kDivBlock = {"section", "article", "header", "footer", "aside", "nav", "main", "hgroup",
    "center", "address"};
const Names kSameInline = {"b", "strong", "i", "em", "u", "s", "strike", "del", "ins", "sub", "sup",
    "code", "tt", "var", "kbd", "samp", "cite", "dfn", "abbr", "bdi", "mark"};
// Anything that ends a line of text: a block holding one of these is no heading candidate.
const Names kBlockish = {"p", "div", "blockquote", "pre", "ul", "ol", "li", "dl", "dt", "dd", "table",
    "tr", "td", "th", "h1", "h2", "h3", "h4", "h5", "h6", "section", "article", "header", "footer",
    "aside", "nav", "main", "center", "figure", "hr"};

std::string_view NameOf(xmlNode* node)
{
    return node->name ? std::string_view(reinterpret_cast<const char*>(node->name)) : std::string_view{};
}

std::string LowerName(xmlNode* node)
{
    std::string name(NameOf(node));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::string Attr(xmlNode* node, const char* name)
{
    // Attribute names come lower-cased from the HTML parser; compare without case anyway.
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (a->name == nullptr)
            continue;
        const std::string_view an(reinterpret_cast<const char*>(a->name));
        if (an.size() != std::char_traits<char>::length(name) ||
            !std::equal(an.begin(), an.end(), name, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; }))
            continue;
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        std::string out = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return out;
    }
    return {};
}

bool IsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// Whether the text holds a character a reader sees: not white space, a control character,
// an invisible format character or the replacement character that marks undecodable bytes.
bool HasVisibleCharacter(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (std::isgraph(lead))
                return true;
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t code = length == 1 ? 0xFFFD : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        const bool invisible = code == 0xA0 || code == 0xAD || code == 0x1680 || (code >= 0x2000 && code <= 0x200F) ||
            (code >= 0x2028 && code <= 0x202F) || (code >= 0x205F && code <= 0x206F) || code == 0x3000 ||
            code == 0xFEFF || code == 0xFFFD || (code >= 0x80 && code < 0xA0);
        if (!invisible)
            return true;
    }
    return false;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), text.begin(),
                   [](char p, char t) { return p == std::tolower(static_cast<unsigned char>(t)); });
}

bool IsPageBreak(std::string_view name)
{
    return name == "mbp:pagebreak" || name == "pagebreak";
}

int HeadingLevelOf(std::string_view name)
{
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return std::min(name[1] - '0', 3);
    return 0;
}

// Part number in a link made by libmobi ("part00012.html"); false for anything else.
bool PartNumber(std::string_view file, std::size_t& uid)
{
    const std::size_t slash = file.find_last_of('/');
    if (slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    if (file.substr(0, 4) != "part")
        return false;
    file.remove_prefix(4);
    const auto result = std::from_chars(file.data(), file.data() + file.size(), uid);
    if (result.ec != std::errc() || result.ptr == file.data())
        return false;
    const std::string_view rest(result.ptr, static_cast<std::size_t>(file.data() + file.size() - result.ptr));
    return rest == ".html" || rest == ".xhtml" || rest == ".htm";
}

// Font size factor inside `node`, given the factor around it.
double ChildSizeFactor(xmlNode* node, std::string_view name, double around, const StyleHint& hint)
{
    double size = around;
    if (name == "font") {
        const double absolute = FontSizeAttributeFactor(Attr(node, "size"));
        if (absolute > 0)
            size = absolute;
    } else if (name == "big") {
        size *= 1.2;
    } else if (name == "small") {
        size *= 0.83;
    }
    if (hint.sizeFactor > 0)
        size *= hint.sizeFactor;
    return size;
}

// An empty line made of a paragraph, division or quotation that holds only white space.
bool IsSpacer(xmlNode* node, std::string_view name)
{
    if (name != "p" && name != "div" && name != "blockquote")
        return false;
    std::string text;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_TEXT_NODE || child->content == nullptr)
            return false;
        text += reinterpret_cast<const char*>(child->content);
    }
    for (std::size_t nbsp; (nbsp = text.find("\xC2\xA0")) != std::string::npos;)
        text.replace(nbsp, 2, " ");
    return !text.empty() && IsBlank(text);
}

}  // namespace

struct MarkupConverter::Part {
    std::size_t uid;
    xmlDocPtr doc;
};

struct MarkupConverter::Context {
    std::size_t uid = 0;
    double size = 1.0;     // font size relative to the body text
    bool inLink = false;   // links do not nest
    bool inHeading = false;
    bool inText = false;   // inside a paragraph, heading, list item, table or inline element
};

MarkupConverter::MarkupConverter(ImageCatalog& images, const ClassStyles& styles)
    : m_images(images), m_styles(styles)
{
}

MarkupConverter::~MarkupConverter()
{
    for (Part& part : m_parts)
        xmlFreeDoc(part.doc);
}

std::string MarkupConverter::AnchorId(std::size_t uid, std::string_view id)
{
    std::string out = "p" + std::to_string(uid) + "-";
    for (const char c : id)
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    return out;
}

bool MarkupConverter::AddPart(std::size_t uid, std::string_view markup)
{
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    xmlDocPtr doc = htmlReadMemory(markup.data(), static_cast<int>(markup.size()), nullptr, "UTF-8", options);
    if (doc == nullptr)
        return false;
    m_parts.push_back({uid, doc});
    m_partUids.insert(uid);
    CollectAnchors(xmlDocGetRootElement(doc), uid);
    return true;
}

void MarkupConverter::CollectAnchors(xmlNode* node, std::size_t uid)
{
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (const std::string id = Attr(node, "id"); !id.empty())
            m_anchors.insert(AnchorId(uid, id));
        if (LowerName(node) == "a") {
            if (const std::string name = Attr(node, "name"); !name.empty())
                m_anchors.insert(AnchorId(uid, name));
        }
        CollectAnchors(node->children, uid);
    }
}

std::optional<std::size_t> MarkupConverter::LeadingImage() const
{
    std::optional<std::size_t> found;
    bool text = false;
    auto walk = [&](auto&& self, xmlNode* node) -> void {
        for (; node != nullptr && !found && !text; node = node->next) {
            if (node->type == XML_TEXT_NODE && node->content != nullptr) {
                text = !IsBlank(reinterpret_cast<const char*>(node->content));
            } else if (node->type == XML_ELEMENT_NODE) {
                const std::string name = LowerName(node);
                if (kSkipped.count(name) != 0)
                    continue;
                if (name == "img" || name == "image") {
                    for (const char* attribute : {"src", "xlink:href", "href"}) {
                        if (const std::string ref = Attr(node, attribute); !ref.empty()) {
                            found = ImageCatalog::ResourceOfReference(ref);
                            break;
                        }
                    }
                    if (found)
                        return;
                }
                self(self, node->children);
            }
        }
    };
    if (!m_parts.empty())
        walk(walk, xmlDocGetRootElement(m_parts.front().doc));
    return found;
}

std::string MarkupConverter::BodyHtml()
{
    m_out.clear();
    for (const Part& part : m_parts) {
        xmlNode* root = xmlDocGetRootElement(part.doc);
        if (root == nullptr)
            continue;
        m_out += "<div class=\"part";
        if (m_contentOnPage)
            m_out += " newpage";
        m_out += "\" id=\"p" + std::to_string(part.uid) + "\">\n";
        m_contentOnPage = false;
        Context ctx;
        ctx.uid = part.uid;
        if (LowerName(root) == "html")
            EmitChildren(root, ctx);
        else
            EmitElement(root, ctx);
        m_out += "\n</div>\n";
    }
    // A break at the very end would only add an empty page.
    if (m_lastBreak != std::string::npos)
        m_out.erase(m_lastBreak, kPageBreak.size());
    m_lastBreak = std::string::npos;
    return std::move(m_out);
}

void MarkupConverter::EmitChildren(xmlNode* node, const Context& ctx)
{
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr)
                EmitText(reinterpret_cast<const char*>(child->content));
        } else if (child->type == XML_ELEMENT_NODE) {
            EmitElement(child, ctx);
        }
    }
}

void MarkupConverter::EmitText(std::string_view text)
{
    if (!IsBlank(text)) {
        m_hasText = m_hasText || HasVisibleCharacter(text);
        m_contentOnPage = true;
        m_lastBreak = std::string::npos;
    }
    m_out += MarkupEscaped(text, EscapedQuotes::None);
}

void MarkupConverter::EmitImage(const std::string& file, std::string_view alt)
{
    // Images keep their own size, but never get wider than the text or taller than a page.
    m_out += "<img class=\"illustration\" src=\"" + MarkupEscaped(file, EscapedQuotes::Double) + "\" alt=\"" +
        MarkupEscaped(alt, EscapedQuotes::Double) + "\"";
    const auto part = m_images.Files().find(file);
    if (part != m_images.Files().end()) {
        const int percent = PageFitWidthPercent(SniffImageSize(part->second->data, part->second->size));
        if (percent < 100)
            m_out += " style=\"max-width:" + std::to_string(percent) + "%\"";
    }
    m_out += ">";
    m_contentOnPage = true;
    m_lastBreak = std::string::npos;
}

void MarkupConverter::EmitSvgImages(xmlNode* node)
{
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string name = LowerName(child);
        if (name == "image" || name == "img") {
            std::string ref = Attr(child, "xlink:href");
            if (ref.empty())
                ref = Attr(child, "href");
            if (const std::string file = m_images.FileForReference(ref); !file.empty())
                EmitImage(file, "");
        } else {
            EmitSvgImages(child);
        }
    }
}

void MarkupConverter::EmitPageBreak()
{
    if (!m_contentOnPage)
        return;  // no empty pages: a break right after another one, or at the start, is dropped
    m_lastBreak = m_out.size();
    m_out += kPageBreak;
    m_contentOnPage = false;
}

std::string MarkupConverter::ResolveLink(std::string_view href, std::size_t uid) const
{
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.front())))
        href.remove_prefix(1);
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.back())))
        href.remove_suffix(1);
    if (StartsWithNoCase(href, "http://") || StartsWithNoCase(href, "https://") || StartsWithNoCase(href, "mailto:"))
        return std::string(href);
    const std::size_t hash = href.find('#');
    const std::string_view file = href.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : href.substr(hash + 1);
    std::size_t target = uid;
    if (!file.empty() && !PartNumber(file, target))
        return {};
    if (!fragment.empty()) {
        const std::string id = AnchorId(target, fragment);
        if (m_anchors.count(id) != 0)
            return "#" + id;
    }
    if (!file.empty() && m_partUids.count(target) != 0)
        return "#p" + std::to_string(target);
    return {};
}

StyleHint MarkupConverter::HintOf(xmlNode* node) const
{
    StyleHint hint;
    if (const std::string align = Attr(node, "align"); !align.empty())
        hint.align = ParseDeclarations("text-align:" + align).align;
    const std::string classes = Attr(node, "class");
    std::size_t pos = 0;
    while (pos < classes.size()) {
        while (pos < classes.size() && std::isspace(static_cast<unsigned char>(classes[pos])))
            ++pos;
        std::size_t end = pos;
        while (end < classes.size() && !std::isspace(static_cast<unsigned char>(classes[end])))
            ++end;
        if (end > pos) {
            if (const StyleHint* found = m_styles.Find(std::string_view(classes).substr(pos, end - pos)))
                hint.MergeFrom(*found);
        }
        pos = end;
    }
    if (const std::string style = Attr(node, "style"); !style.empty())
        hint.MergeFrom(ParseDeclarations(style));
    return hint;
}

int MarkupConverter::InferredHeadingLevel(xmlNode* node, const Context& ctx) const
{
    constexpr std::size_t kMaxHeadingBytes = 200;
    double first = 0;
    std::size_t length = 0;
    bool blocks = false;
    auto walk = [&](auto&& self, xmlNode* parent, double size) -> void {
        for (xmlNode* child = parent->children; child != nullptr && !blocks && length <= kMaxHeadingBytes; child = child->next) {
            if (child->type == XML_TEXT_NODE && child->content != nullptr) {
                const std::string_view text(reinterpret_cast<const char*>(child->content));
                if (first == 0 && !IsBlank(text))
                    first = size;
                length += text.size();
            } else if (child->type == XML_ELEMENT_NODE) {
                const std::string name = LowerName(child);
                if (kSkipped.count(name) != 0)
                    continue;
                if (kBlockish.count(name) != 0 || IsPageBreak(name)) {
                    blocks = true;
                    return;
                }
                self(self, child, ChildSizeFactor(child, name, size, HintOf(child)));
            }
        }
    };
    walk(walk, node, ChildSizeFactor(node, LowerName(node), ctx.size, HintOf(node)));
    if (blocks || first == 0 || length > kMaxHeadingBytes)
        return 0;
    if (first >= 2.5)
        return 1;
    if (first >= 1.4)
        return 2;
    if (first >= 1.1)
        return 3;
    return 0;
}

void MarkupConverter::EmitElement(xmlNode* node, const Context& ctx)
{
    const std::string name = LowerName(node);
    if (IsPageBreak(name)) {
        EmitPageBreak();
        return;
    }
    if (kSkipped.count(name) != 0)
        return;
    if (kDroppedEmpty.count(name) != 0) {
        EmitChildren(node, ctx);
        return;
    }
    const std::string id = Attr(node, "id").empty() && name == "a" ? Attr(node, "name") : Attr(node, "id");
    if (!id.empty() && !ctx.inText && m_chapterAnchors.count(id) != 0)
        EmitPageBreak();
    const std::string anchor = id.empty() ? std::string{} : AnchorId(ctx.uid, id);
    const std::string anchorTag = anchor.empty() ? std::string{} : "<a id=\"" + MarkupEscaped(anchor, EscapedQuotes::Double) + "\"></a>";
    if (name == "svg") {
        m_out += anchorTag;
        EmitSvgImages(node);
        return;
    }
    if (name == "img" || name == "image") {
        m_out += anchorTag;
        std::string ref = Attr(node, "src");
        if (ref.empty())
            ref = Attr(node, "xlink:href");
        if (const std::string file = m_images.FileForReference(ref); !file.empty())
            EmitImage(file, Attr(node, "alt"));
        return;
    }
    if (name == "br" || name == "hr") {
        m_out += anchorTag + "<" + name + ">";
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
    const StyleHint hint = HintOf(node);
    Context inner = ctx;
    inner.size = ChildSizeFactor(node, name, ctx.size, hint);

    std::string tag;
    bool block = false;
    std::string href;
    if (const int level = HeadingLevelOf(name); level > 0) {
        if (!ctx.inHeading)  // a heading inside a heading only adds its text
            tag = "h" + std::to_string(level);
        block = true;
    } else if (kSameBlock.count(name) != 0 || kDivBlock.count(name) != 0) {
        tag = kSameBlock.count(name) != 0 ? name : "div";
        block = true;
        if (kTablePart.count(tag) != 0 && m_tables.Flattened(node))
            tag = "div";
        if ((name == "p" || name == "div" || name == "center") && !ctx.inHeading) {
            if (const int level = InferredHeadingLevel(node, ctx); level > 0)
                tag = "h" + std::to_string(level);
        }
    } else if (name == "a") {
        href = ctx.inLink ? std::string{} : ResolveLink(Attr(node, "href"), ctx.uid);
        if (!href.empty())
            tag = "a";
    } else if (kSameInline.count(name) != 0) {
        tag = name;
    }
    const bool heading = HeadingLevelOf(tag) > 0;
    inner.inHeading = ctx.inHeading || heading;
    inner.inLink = ctx.inLink || tag == "a";
    inner.inText = ctx.inText || (tag != "div" && tag != "blockquote" && tag != "ul" && tag != "ol" && tag != "dl");

    if (tag.empty()) {
        m_out += anchorTag;
    } else {
        m_out += "<" + tag;
        if (!anchor.empty())
            m_out += " id=\"" + MarkupEscaped(anchor, EscapedQuotes::Double) + "\"";
        if (!href.empty())
            m_out += " href=\"" + MarkupEscaped(href, EscapedQuotes::Double) + "\"";
        if (block && !hint.align.empty())
            m_out += " style=\"text-align:" + hint.align + "\"";
        if (tag == "td" || tag == "th") {
            const TableLimits::Spans spans = m_tables.SpansOf(node);
            if (spans.colspan > 1)
                m_out += " colspan=\"" + std::to_string(spans.colspan) + "\"";
            if (spans.rowspan > 1)
                m_out += " rowspan=\"" + std::to_string(spans.rowspan) + "\"";
        }
        m_out += ">";
    }
    // Bold and italic from the book's styles become <b> and <i> around the content, except in
    // elements whose children must be rows, items or cells.
    static const Names structural = {"ul", "ol", "dl", "table", "thead", "tbody", "tfoot", "tr"};
    const bool canWrap = structural.count(tag) == 0;
    const bool addBold = canWrap && hint.bold.value_or(false) && tag != "b" && tag != "strong" && !heading;
    const bool addItalic = canWrap && hint.italic.value_or(false) && tag != "i" && tag != "em";
    if (addBold)
        m_out += "<b>";
    if (addItalic)
        m_out += "<i>";
    EmitChildren(node, inner);
    if (addItalic)
        m_out += "</i>";
    if (addBold)
        m_out += "</b>";
    if (!tag.empty())
        m_out += "</" + tag + ">";
}

}  // namespace mobi2html
