// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recognises the image formats a Mobipocket book can carry from their first bytes.
#include <cstddef>
#include <string>

namespace mobi2html {

enum class ImageType { None, Gif, Jpeg, Png, Bmp };

// The type the bytes really hold; None when they are no image we can place in a page.
ImageType SniffImageType(const unsigned char* data, std::size_t size);

struct ImageSize {
    unsigned width = 0;
    unsigned height = 0;
};

// Pixel size read from the image's header; zero when it cannot be read.
ImageSize SniffImageSize(const unsigned char* data, std::size_t size);

// The largest share of the text width, in percent, at which an image of this size still
// fits on one page: a text area is about 1.3 to 1.5 times as high as it is wide for the
// usual paper sizes (A4, A5, Letter), so taller images get narrower. 100 when the size is
// unknown or the image is not that tall.
int PageFitWidthPercent(ImageSize size);

// File extension (without dot) that matches the type; empty for None.
std::string ImageExtension(ImageType type);

}  // namespace mobi2html
