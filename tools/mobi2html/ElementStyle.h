#pragma once
// The book's styling of one element: the hints from its align attribute, its classes and its
// style attribute, and the font size they give the text inside it.
#include <string_view>

#include "tools/mobi2html/StyleHints.h"

struct _xmlNode;

namespace mobi2html {

StyleHint HintOf(_xmlNode* node, const ClassStyles& styles);

// Font size factor inside the element `name`, given the factor around it.
double ChildSizeFactor(_xmlNode* node, std::string_view name, double around, const StyleHint& hint);

}  // namespace mobi2html
