// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page's tree (PageTree.h) and its head from one libxml2 parse of the page, and the one
// attribute getter the tools use over libxml2's nodes.
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "tools/pagerecord/PageTree.h"

namespace pagerecord {

// The value of attribute `name` of `node`, "" when it has none.
std::string XmlAttribute(const xmlNode* node, const char* name);

// What the page states in its head: <title>, the author from <meta name="author"
// content="...">, the language from <html lang="..."> (a language tag, else "").
struct PageHead {
    std::string title;
    std::string author;
    std::string language;
};

struct ParsedPage {
    PageHead head;
    PageTree tree;
    bool treeComplete = false;  // false when the page is past a limit of the tree
};

// Parses `html` once (libxml2's HTML parser, recovering, no network) into its head and tree.
ParsedPage ParsePage(std::string_view html);
// The head and tree of a parsed document.
PageHead HeadOf(xmlDoc* doc);
bool TreeOf(xmlDoc* doc, PageTree& tree);

}  // namespace pagerecord
