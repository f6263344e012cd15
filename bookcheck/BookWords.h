// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words of a text as a multiset: letters and digits in runs, lower-cased (ASCII), each
// CJK character a word of its own, soft hyphens ignored and typographic ligatures spelled
// out, so that a page and the EPUB rebuilt from its PDF count alike.
#include <cstdint>
#include <string>
#include <unordered_map>

#include <libxml/tree.h>

namespace bookcheck {

using WordCounts = std::unordered_map<std::string, uint32_t>;

void CountWords(const std::string& text, WordCounts& counts);
// The words of the text under node that a reader sees (not in head, script or style).
void CountNodeWords(const xmlNode* node, WordCounts& counts);
uint64_t TotalWords(const WordCounts& counts);
// How many of book's words found holds, each occurrence at most once.
uint64_t WordsFound(const WordCounts& book, const WordCounts& found);

}  // namespace bookcheck
