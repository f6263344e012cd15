// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's own styling in a form the page may carry: its style sheets and style attributes
// are read as CSS tokens and only known declarations that keep every word in view come back.
// Nothing kept can load anything (no url(), no @import, no @font-face), move text out of
// sight (no positioning, display:none, visibility, sizes, huge negative margins or indents,
// zero or tiny font sizes, transparent text) or run code (no expressions, no bindings).
#include <string>
#include <string_view>

namespace mobi2html {

// How much of the book's styling to keep: all that is safe (what the page carries for the
// steps after the renderer), or only what changes the look of the text without moving it
// (alignment, weight, slant, colour, decoration, page breaks), which the renderer may draw
// without changing where the PDF's blocks begin and end.
enum class StyleReach { Whole, Renderer };

// A whole style sheet: rules with simple selectors and their safe declarations; rules of
// @media blocks for all media, the screen or print; every other at-rule dropped.
std::string SafeStyleSheet(std::string_view css, StyleReach reach = StyleReach::Whole);

// The declarations of a style attribute, as "name:value;name:value" (empty when none is kept).
std::string SafeDeclarations(std::string_view declarations, StyleReach reach = StyleReach::Whole);

// The class attribute's names that are plain CSS names (letters, digits, "-", "_"),
// separated by one space.
std::string SafeClassNames(std::string_view classes);

}  // namespace mobi2html
