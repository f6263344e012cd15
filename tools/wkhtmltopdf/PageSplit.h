// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Splits a page into parts of similar rendering cost, each of which begins a new printed
// page: only before a block whose ancestors are all <div>s (which each part opens again as
// they were), never inside a paragraph, list, table or any other block. Where the page
// itself starts a new printed page (an element of class "newpage", or one styled with
// page-break-before: always) near an even share, the part begins there; elsewhere, also
// inside a long chapter, between two of its blocks. Each part keeps the page's head, with a
// <base> that points at the page's own folder so that its images and style sheets are found
// from wherever the part is written. Time and memory grow with the page alone.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wrapper {

// The size of the image file an <img src="..."> names, 0 when unknown.
using ImageBytes = std::function<std::uintmax_t(const std::string& src)>;

// At most `maxParts` parts of similar work for the renderer (markup, and images by their
// size when `imageBytes` is given), in order; a single part (the page unchanged) when the
// page cannot be split or holds less than `minPartBytes` of work per part.
// `pageFolder` is the absolute path of the page's folder.
std::vector<std::string> SplitPage(std::string_view html, int maxParts, const std::string& pageFolder,
                                   std::size_t minPartBytes, const ImageBytes& imageBytes = {});

// A file URL for an absolute folder path, ending in '/'.
std::string FolderUrl(const std::string& folder);

}  // namespace wrapper
