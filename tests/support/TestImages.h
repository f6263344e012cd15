// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small image files for books made by the tests: headers that declare a size without the
// pixels behind it (for limits on declared sizes), and whole GIFs that a decoder reads.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Header bytes only (no pixel data) of images that declare a given size.
std::string PngHeader(unsigned width, unsigned height);
std::string GifHeader(unsigned width, unsigned height);

// A complete GIF of one colour, with a two-entry palette; with `transparent`, that colour is
// marked transparent (a graphic control extension).
std::string SolidGif(int width, int height, unsigned char red, unsigned char green, unsigned char blue,
                     bool transparent = false);

// A BMP of `width` x `height` pixels, each 0xRRGGBB, given top row first. With `paletted`, an
// 8-bit file whose palette holds the colours (at most 256), written top row first (negative
// height); otherwise a 24-bit file written bottom row first. Rows are padded to four bytes.
std::string Bmp(int width, int height, const std::vector<std::uint32_t>& pixels, bool paletted = false);

}  // namespace testsupport
