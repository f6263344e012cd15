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

// The sizes a page is split by when cores are free. A part costs the renderer about 0.1 s
// to start before any work, and about 1.6 ms per KB of markup after that: parts of 32 KB
// take about 0.15 s, and smaller ones save little more while each adds a renderer's start.
// A page of less than 128 KB renders whole: split, its parts end little or no sooner than
// the whole page (a block that cannot be split, such as a long <pre>, then makes one part
// as long as the others together).
inline constexpr std::size_t kPartBytes = 32 * 1024;
inline constexpr std::size_t kMinSplitPageBytes = 128 * 1024;

// At most `maxParts` parts of similar work for the renderer (markup, and images by their
// size when `imageBytes` is given), in order, each of at least `minPartBytes` of work; a
// single part (the page unchanged) when the page cannot be split, holds less than
// `minPartBytes` of work per part, or less than `minPageBytes` of work in all.
// `pageFolder` is the absolute path of the page's folder.
std::vector<std::string> SplitPage(std::string_view html, int maxParts, const std::string& pageFolder,
                                   std::size_t minPartBytes, const ImageBytes& imageBytes = {},
                                   std::size_t minPageBytes = 0);

// A file URL for an absolute folder path, ending in '/'.
std::string FolderUrl(const std::string& folder);

}  // namespace wrapper
