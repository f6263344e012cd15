// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Walks a page's tree as the renderer draws it: the page's comparable text (the numbers the
// renderer draws before the items of a numbered list included), where each text node's
// comparable characters start in it, and from them the page's internal links, their targets
// and where its blocks start (see TextPlaces.h), which a converter uses where it cannot
// rebuild the tree itself.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pagerecord/TextPlaces.h"
#include "tools/pagerecord/PageTree.h"

namespace pagerecord {

struct PageWalk {
    std::u32string text;  // the page's comparable text
    // For each node of the tree, where its comparable characters start in `text` (elements:
    // where their content starts) and where they end.
    std::vector<std::uint32_t> start, end;
    Record record;  // links, targets and block starts, with their keys
    // For each id of WalkPage's `alsoTargets`, its number among the record's targets; -1
    // where the page has no such id with text after it.
    std::vector<long> targetOf;
};

// Time and memory linear in the tree. Each id of `alsoTargets` (the places the book's own
// contents lead to) is a target too, whether a link leads there or not.
PageWalk WalkPage(const PageTree& tree, const std::vector<std::string>& alsoTargets = {});

// The number the renderer draws before item `n` of a numbered list of `type` ("1", "a", "A",
// "i", "I"), as drawn: "3.", "c.", "iv.".
std::string ItemNumber(long n, std::string_view type);

}  // namespace pagerecord
