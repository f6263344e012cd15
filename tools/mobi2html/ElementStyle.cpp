/*
 * Gathers the style hints of an element and works out the font size of its content. HintOf takes
 * the align attribute first, then merges the classes in the order they are written, and the style
 * attribute last.
 */
#include "tools/mobi2html/ElementStyle.h"

#include <cctype>
#include <cstddef>
#include <string>

#include <libxml/tree.h>

#include "tools/mobi2html/HtmlNode.h"

namespace mobi2html {

StyleHint HintOf(xmlNode* node, const ClassStyles& styles) {
    StyleHint hint;
    if (const std::string align = AttributeValue(node, "align"); !align.empty())
        hint.align = ParseDeclarations("text-align:" + align).align;
    const std::string classes = AttributeValue(node, "class");
    std::size_t pos = 0;
    while (pos < classes.size()) {
        while (pos < classes.size() && std::isspace(static_cast<unsigned char>(classes[pos]))) ++pos;
        std::size_t end = pos;
        while (end < classes.size() && !std::isspace(static_cast<unsigned char>(classes[end]))) ++end;
        // White space at the end of the attribute leaves an empty piece here, which is no class
        // name.
        if (end > pos) {
            if (const StyleHint* found = styles.Find(std::string_view(classes).substr(pos, end - pos)))
                hint.MergeFrom(*found);
        }
        pos = end;
    }
    if (const std::string style = AttributeValue(node, "style"); !style.empty())
        hint.MergeFrom(ParseDeclarations(style));
    return hint;
}

double ChildSizeFactor(xmlNode* node, std::string_view name, double around, const StyleHint& hint) {
    double size = around;
    if (name == "font") {
        // A usable size attribute replaces the surrounding factor instead of scaling it; a result
        // of 0 or less leaves that factor in force.
        const double absolute = FontSizeAttributeFactor(AttributeValue(node, "size"));
        if (absolute > 0) size = absolute;
    } else if (name == "big") {
        size *= 1.2;
    } else if (name == "small") {
        size *= 0.83;
    }
    // The hint multiplies what the element name gave: small within 1.2, with a hint of 1.5, is 1.2
    // * 0.83 * 1.5 = 1.494.
    if (hint.sizeFactor > 0) size *= hint.sizeFactor;
    return size;
}

}  // namespace mobi2html
