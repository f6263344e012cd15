// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's styling of one element: the hints from its align attribute, its classes and its
// style attribute, and the font size they give the text inside it.
#include <string>
#include <string_view>

#include "tools/mobi2html/StyleHints.h"

struct _xmlNode;

namespace mobi2html {

StyleHint HintOf(_xmlNode* node, const ClassStyles& styles);

// The declarations an old-format book's presentational attributes stand for: `height` (the
// space above a block) and `width` (its first line's indent; a negative one hangs the first
// line out by as much) on blocks, `face` and `color` on <font>, and `fontSize` (the font
// size relative to the text around, 0 for none) as `font-size`. Each is kept only when it
// passes the same checks as the book's own style sheet; "" when none does.
std::string OldFormatDeclarations(_xmlNode* node, std::string_view name, double fontSize);

// Font size factor inside the element `name`, given the factor around it.
double ChildSizeFactor(_xmlNode* node, std::string_view name, double around, const StyleHint& hint);

}  // namespace mobi2html
