// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/ElementStyle.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstddef>
#include <string>

#include <libxml/tree.h>

#include "tools/mobi2html/HtmlNode.h"
#include "tools/mobi2html/SafeStyle.h"

namespace mobi2html {

// Gathers what the book says about one element's look and turns it into a StyleHint, a string of
// CSS declarations or a font size factor. HintOf starts from the align attribute, then merges in
// each class in the order written, and the style attribute last. ChildSizeFactor takes such a hint
// to carry the font size one level down the tree. OldFormatDeclarations works apart from the
// hints: it builds CSS text from attributes and passes it through SafeDeclarations before handing
// it out.
StyleHint HintOf(xmlNode* node, const ClassStyles& styles) {
    StyleHint hint;
    // Only the align field of the parsed result is taken, so further declarations after a ";" in
    // the attribute set nothing else in the hint.
    if (const std::string align = AttributeValue(node, "align"); !align.empty())
        hint.align = ParseDeclarations("text-align:" + align).align;
    const std::string classes = AttributeValue(node, "class");
    std::size_t pos = 0;
    while (pos < classes.size()) {
        while (pos < classes.size() && std::isspace(static_cast<unsigned char>(classes[pos]))) ++pos;
        std::size_t end = pos;
        while (end < classes.size() && !std::isspace(static_cast<unsigned char>(classes[end]))) ++end;
        // Blanks at the end of the attribute leave an empty range here, which is not looked up.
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

namespace {

// An attribute's length as CSS ("12pt", "1em", "-16pt"; a bare number counts as pixels), or
// "" when the value is no plain length.
std::string AttributeLength(std::string value) {
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    std::size_t i = 0;
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
    value.erase(0, i);
    // A leading minus is stepped over, so that digits marks where the number itself starts: 1 for
    // "-16pt", 0 for "12pt". A lone "-" or "em" then has no digits and is refused.
    i = value.empty() || value[0] != '-' ? 0 : 1;
    const std::size_t digits = i;
    while (i < value.size() && (std::isdigit(static_cast<unsigned char>(value[i])) || value[i] == '.')) ++i;
    if (i == digits || i - digits > 12) return {};
    const std::string unit = value.substr(i);
    if (unit.empty()) return value + "px";
    // The match is exact, so "12PT" and "12 pt" (whose unit would be " pt") both give "".
    for (const char* known : {"em", "ex", "pt", "px", "%", "pc", "in", "cm", "mm"})
        if (unit == known) return value;
    return {};
}

// A font name with only the characters a font's name is made of, quoted.
std::string FontName(std::string_view name) {
    // Quotes, backslashes and semicolons are dropped here, so the name can't end the quoted CSS
    // string it is placed in.
    std::string out;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    return out.empty() ? out : "\"" + out + "\"";
}

}  // namespace

std::string OldFormatDeclarations(xmlNode* node, std::string_view name, double fontSize) {
    std::string css;
    if (name == "p" || name == "div" || name == "blockquote" || name == "li" || name == "center" || name == "dd" ||
        name == "dt" || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
        if (const std::string height = AttributeLength(AttributeValue(node, "height")); !height.empty())
            css += "margin-top:" + height + ";";
        if (const std::string width = AttributeLength(AttributeValue(node, "width")); !width.empty()) {
            css += "text-indent:" + width + ";";
            // A width of "-16pt" gives text-indent:-16pt and padding-left:16pt. The padding moves
            // the whole block in by the same amount, so the first line starts at the block's edge
            // instead of sticking out of it.
            if (width[0] == '-') css += "padding-left:" + width.substr(1) + ";";
        }
    }
    if (name == "font") {
        std::string families;
        const std::string face = AttributeValue(node, "face");
        for (std::size_t pos = 0; pos <= face.size();) {
            // Without a further comma, find returns npos, which min cuts to the length. For
            // "Arial,Serif" the ends are 5 and 11, and pos becomes 6 and then 12, which ends the
            // loop. An empty attribute runs it once and adds no font.
            const std::size_t comma = std::min(face.find(',', pos), face.size());
            if (const std::string font = FontName(std::string_view(face).substr(pos, comma - pos)); !font.empty())
                families += (families.empty() ? "" : ",") + font;
            pos = comma + 1;
        }
        if (!families.empty()) css += "font-family:" + families + ";";
        const std::string color = AttributeValue(node, "color");
        // Names and "#" colours pass. A value such as "rgb(1,2,3)" is left out for its brackets
        // and commas, and no ";" can get through to start another declaration.
        if (!color.empty() &&
            std::all_of(color.begin(), color.end(), [](unsigned char c) { return std::isalnum(c) || c == '#'; }))
            css += "color:" + color + ";";
    }
    if (fontSize > 0) {
        char size[32];
        // Three significant digits: 0.6889 is written as "0.689em".
        std::snprintf(size, sizeof size, "%.3gem", fontSize);
        css += std::string("font-size:") + size + ";";
    }
    return css.empty() ? css : SafeDeclarations(css);
}

// Factors multiply on the way down, but a usable size on a font element replaces the one around
// it. With 1.2 around, "big" gives 1.44, and a hint of 1.5 on the same element raises that to
// 2.16. A factor of 0 or less, from the attribute or the hint, changes nothing.
double ChildSizeFactor(xmlNode* node, std::string_view name, double around, const StyleHint& hint) {
    double size = around;
    if (name == "font") {
        const double absolute = FontSizeAttributeFactor(AttributeValue(node, "size"));
        if (absolute > 0) size = absolute;
    } else if (name == "big") {
        size *= 1.2;
    } else if (name == "small") {
        size *= 0.83;
    }
    if (hint.sizeFactor > 0) size *= hint.sizeFactor;
    return size;
}

}  // namespace mobi2html
