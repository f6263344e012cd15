// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the elements of a book's parsed markup (libxml2's HTML tree): names and attributes,
// both without regard to case.
#include <string>

struct _xmlNode;

namespace mobi2html {

// The element's name in lower case; "" for a node without one.
std::string ElementName(_xmlNode* node);

// The value of the element's attribute `name` (given in lower case); "" when it has none.
std::string AttributeValue(_xmlNode* node, const char* name);

}  // namespace mobi2html
