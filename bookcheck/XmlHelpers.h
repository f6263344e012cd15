// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers over libxml2's trees, shared by the readers of the page and of the EPUB.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace bookcheck {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

inline std::string_view NodeName(const xmlNode* node) {
    return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

// The attribute's value ("" when absent); name without a prefix matches in any namespace.
inline std::string Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Calls visit(element) for every element below and including node, in document order.
// visit returns false to skip the element's children.
template <class Visit>
void ForEachElement(xmlNode* node, Visit&& visit) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (visit(node)) ForEachElement(node->children, visit);
    }
}

}  // namespace bookcheck
