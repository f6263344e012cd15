// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the page once (libxml2's HTML parser) into what the PDF carries beside the
// renderer's output: the page's head (title, author, language) and its tree (see
// tools/pagerecord/PageTree.h), and, from the tree, the places of its internal links and
// block starts as the renderer draws them (tools/pagerecord/PageWalk.h).
#include <string>
#include <string_view>
#include <vector>

#include "tools/pagerecord/HtmlTree.h"
#include "tools/pagerecord/TextPlaces.h"

namespace wrapper {

using pagerecord::PageHead;

// The page's head and tree; an empty tree when the file cannot be read or is larger than a
// page may be.
pagerecord::ParsedPage ReadPageFromFile(const std::string& path);

// The places of the page's internal links and block starts. A link whose target the page
// does not have, and a link without text, are left out.
pagerecord::Record ReadPageLinks(std::string_view html);
PageHead ReadPageHead(std::string_view html);

}  // namespace wrapper
