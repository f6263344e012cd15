// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps images out of the page that would take the renderer (and the GIF fix-up after this
// tool) more memory than a book may cost: the pixel count is read from the image's header,
// without decoding it, and compared with a fixed limit.
#include <cstddef>
#include <cstdint>

namespace mobi2html {

// About 36 megapixels (6000 x 6000): a decoder holds 4 bytes a pixel, so at most ~150 MB for
// one image, while the largest pictures in real books (covers, maps, plates) stay below it.
inline constexpr std::uint64_t kMaxImagePixels = 36'000'000;

// Pixels a decoder allocates for the image: for a GIF the larger of its logical screen and
// the extent of every frame in it; 0 when the header cannot be read.
std::uint64_t DeclaredPixelCount(const unsigned char* data, std::size_t size);

// Whether the image may be placed in the page: its size is known and within the limit.
bool ImageWithinLimits(const unsigned char* data, std::size_t size);

}  // namespace mobi2html
