#pragma once
// Splits a page into parts that render as the whole page does, page for page: only where the
// page itself starts a new printed page (an element of class "newpage", or one styled with
// page-break-before: always) and only between block containers (the split element's
// ancestors are all <div>s, which each part opens again as they were). Each part keeps the
// page's head, with a <base> that points at the page's own folder so that its images and
// style sheets are found from wherever the part is written.
#include <string>
#include <string_view>
#include <vector>

namespace wrapper {

// At most `maxParts` parts of similar size, in order; a single part (the page unchanged)
// when the page cannot be split or is smaller than `minPartBytes` per part.
// `pageFolder` is the absolute path of the page's folder.
std::vector<std::string> SplitPage(std::string_view html, int maxParts, const std::string& pageFolder,
                                   std::size_t minPartBytes);

// A file URL for an absolute folder path, ending in '/'.
std::string FolderUrl(const std::string& folder);

}  // namespace wrapper
