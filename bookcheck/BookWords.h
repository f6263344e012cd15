// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words of a text as a multiset: letters and digits in runs, lower-cased (ASCII), each
// CJK character a word of its own, soft hyphens ignored and typographic ligatures spelled
// out, so that a page and the EPUB rebuilt from its PDF count alike.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <libxml/tree.h>

namespace bookcheck {

using WordCounts = std::unordered_map<std::string, uint32_t>;

void CountWords(const std::string& text, WordCounts& counts);
// The same words, each occurrence appended to words in the text's order.
void ListWords(const std::string& text, std::vector<std::string>& words);
// Whether the text holds a word at all.
bool HasWords(const std::string& text);
// The words of the text under node that a reader sees (not in head, script or style).
void CountNodeWords(const xmlNode* node, WordCounts& counts);
uint64_t TotalWords(const WordCounts& counts);
// How many of book's words found holds, each occurrence at most once.
uint64_t WordsFound(const WordCounts& book, const WordCounts& found);

}  // namespace bookcheck
