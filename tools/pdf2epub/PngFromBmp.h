// SPDX-License-Identifier: GPL-3.0-or-later
// A BMP picture of the book made PNG with the same pixels, since EPUB readers take GIF, PNG
// and JPEG but not BMP. The file is hostile input: its declared size is checked against a
// pixel limit before anything is decoded, and only the BMP decoder is ever used on it.
#pragma once

#include <cstdint>
#include <string>

namespace pdf2epub {

// The most pixels a BMP may declare to be converted: the page holds no larger picture, and a
// decoder then needs at most about 150 MB for it.
inline constexpr std::uint64_t kMaxBmpPixels = 36'000'000;

// Whether `bytes` start like a BMP file ("BM" and a header long enough to give a size).
bool LooksLikeBmp(const std::string& bytes);

// The pixel size a BMP's header declares; false when the header cannot be read.
bool BmpDeclaredSize(const std::string& bytes, int& width, int& height);

// `bytes` (a BMP) decoded and written as a PNG of the same size and pixels; false (and `png`
// empty) for a damaged file, one past the pixel limit, or one whose decoded size differs from
// its header's.
bool PngFromBmp(const std::string& bytes, std::string& png, int& width, int& height);

}  // namespace pdf2epub
