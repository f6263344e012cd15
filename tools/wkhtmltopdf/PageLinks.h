#pragma once
// Reads a page's internal links ("#id" links to an element of the same page) and their
// targets, and where its blocks start, into a link record, so that they can travel inside
// the PDF, which keeps none of them.
// A link whose target the page does not have, and a link without text, are left out.
#include <string>
#include <string_view>
#include <vector>

#include "tools/pagerecord/LinkRecord.h"

namespace wrapper {

pagerecord::Record ReadPageLinks(std::string_view html);
// Also makes each id of `alsoTargets` a target (the book's contents lead there), and gives in
// `targetOf` the target number of each, -1 where the page has no such id with text after it.
pagerecord::Record ReadPageLinks(std::string_view html, const std::vector<std::string>& alsoTargets,
                                 std::vector<long>& targetOf);
// Empty record when the file cannot be read.
pagerecord::Record ReadPageLinksFromFile(const std::string& path);

}  // namespace wrapper
