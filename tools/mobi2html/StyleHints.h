// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few parts of a book's own styling that the page keeps: bold, italic, alignment and a
// relative font size (used only to recognise headings; the page's body text has one size).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mobi2html {

struct StyleHint {
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::string align;        // "left", "right", "center", "justify" or empty
    double sizeFactor = 0.0;  // font size relative to the surrounding text; 0 when not given

    void MergeFrom(const StyleHint& other);  // other's values win where it has any
};

// Reads CSS declarations ("font-weight: bold; text-align: center") into a hint.
StyleHint ParseDeclarations(std::string_view declarations);

// Hints per class name, read from the book's style sheets. Only simple selectors (".c" and
// "tag.c") are understood; everything else in a style sheet is ignored.
class ClassStyles {
public:
    void AddStyleSheet(std::string_view css);
    const StyleHint* Find(std::string_view className) const;

private:
    std::map<std::string, StyleHint, std::less<>> m_classes;
};

// Size factor of an old-style <font size="..."> value (1 to 7, or relative "+1"/"-2").
double FontSizeAttributeFactor(std::string_view value);

}  // namespace mobi2html
