// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/HtmlNode.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <libxml/tree.h>

namespace mobi2html {

// Copies names and attribute values out of libxml2's tree into strings of their own, so callers
// have no library memory to free.
std::string ElementName(xmlNode* node) {
    std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// The node must be an element, since libxml2 keeps attributes only on those. An attribute that is
// present but empty gives "" just like a missing one.
std::string AttributeValue(xmlNode* node, const char* name) {
    // Attribute names come lower-cased from the HTML parser; compare without case anyway.
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (a->name == nullptr) continue;
        const std::string_view an(reinterpret_cast<const char*>(a->name));
        if (an.size() != std::char_traits<char>::length(name) ||
            !std::equal(an.begin(), an.end(), name,
                        [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; }))
            continue;
        // libxml2 joins the attribute's text and entity nodes into a newly allocated buffer, which
        // has to be copied before it is freed.
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        std::string out = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return out;
    }
    return {};
}

}  // namespace mobi2html
