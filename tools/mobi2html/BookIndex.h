// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's own contents from its NCX index: each entry's title (from the index's CNCX
// records), depth and place in the page, in the book's order (parents before their
// children, as the index links them).
#include <set>
#include <string>
#include <vector>

#include "tools/mobi2html/BookSource.h"
#include "tools/pagerecord/PageHeadData.h"

namespace mobi2html {

// Entries whose target is an id the page holds (`pageIds`); empty when the book has no index.
// Where the index's place has no id of its own, the entry leads to the start of its part, or
// to the first element of the part after the entry before it whose text starts with the
// entry's title.
std::vector<pagerecord::ContentsEntry> ReadBookIndex(const BookSource& book, const std::set<std::string>& pageIds);

// The ids of the elements of a page ("id" attributes), for ReadBookIndex.
std::set<std::string> PageIds(const std::string& page);

// The page with `element` placed at the start of its head.
void AddToHead(std::string& page, const std::string& element);

}  // namespace mobi2html
