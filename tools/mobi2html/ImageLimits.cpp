// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/ImageLimits.h"

#include <algorithm>

#include "tools/mobi2html/ImageType.h"

namespace mobi2html {

namespace {

unsigned Le16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// Skips a chain of GIF data sub-blocks starting at `at`; the position after the terminator,
// or `size` when the data ends first.
std::size_t SkipSubBlocks(const unsigned char* data, std::size_t size, std::size_t at) {
    while (at < size && data[at] != 0) at += 1 + std::size_t(data[at]);
    return std::min(size, at + 1);
}

// A GIF's frames may reach beyond its logical screen, and decoders size their canvas to hold
// them: the canvas is the union of the screen and every frame.
std::uint64_t GifCanvasPixels(const unsigned char* data, std::size_t size) {
    if (size < 13) return 0;
    unsigned width = Le16(data + 6);
    unsigned height = Le16(data + 8);
    std::size_t at = 13;
    if (data[10] & 0x80) at += 3u << ((data[10] & 0x07) + 1);  // global colour table
    while (at < size) {
        const unsigned char block = data[at];
        if (block == 0x3B)  // trailer
            break;
        if (block == 0x21) {  // extension: label, then sub-blocks
            at = SkipSubBlocks(data, size, at + 2);
        } else if (block == 0x2C) {  // image descriptor
            if (at + 10 > size) break;
            const unsigned char* d = data + at;
            width = std::max(width, Le16(d + 1) + Le16(d + 5));
            height = std::max(height, Le16(d + 3) + Le16(d + 7));
            at += 10;
            if (d[9] & 0x80) at += 3u << ((d[9] & 0x07) + 1);  // local colour table
            at = SkipSubBlocks(data, size, at + 1);            // after the LZW code size
        } else {
            break;  // not a block: decoders stop here too
        }
    }
    return std::uint64_t(width) * height;
}

}  // namespace

std::uint64_t DeclaredPixelCount(const unsigned char* data, std::size_t size) {
    if (SniffImageType(data, size) == ImageType::Gif) return GifCanvasPixels(data, size);
    const ImageSize declared = SniffImageSize(data, size);
    return std::uint64_t(declared.width) * declared.height;
}

bool ImageWithinLimits(const unsigned char* data, std::size_t size) {
    const std::uint64_t pixels = DeclaredPixelCount(data, size);
    return pixels > 0 && pixels <= kMaxImagePixels;
}

}  // namespace mobi2html
