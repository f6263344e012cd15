// SPDX-License-Identifier: GPL-3.0-or-later
// A BMP made PNG: a file past the pixel limit is refused from its header, before it is
// decoded; the same kind of file within the limit converts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/pdf2epub/PngFromBmp.h"

namespace {

// A 1-bit BMP (two-colour palette, every pixel the first colour), rows bottom up: a large
// picture in few bytes.
std::string OneBitBmp(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t stride = (width + 31) / 32 * 4;
    const std::uint32_t offset = 14 + 40 + 8;
    std::string bmp = "BM";
    auto le = [&bmp](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>(value >> (8 * i));
    };
    le(offset + stride * height, 4);
    le(0, 4);
    le(offset, 4);
    for (const auto& [value, bytes] : {std::pair{40u, 4},
                                       {width, 4},
                                       {height, 4},
                                       {1u, 2},
                                       {1u, 2},
                                       {0u, 4},
                                       {stride * height, 4},
                                       {2835u, 4},
                                       {2835u, 4},
                                       {2u, 4},
                                       {0u, 4}})
        le(value, bytes);
    le(0x00102030, 4);
    le(0x00FFFFFF, 4);
    bmp.append(static_cast<size_t>(stride) * height, '\0');
    return bmp;
}

}  // namespace

TEST(PngFromBmp, ThePixelLimitHoldsBeforeDecoding) {
    struct Case {
        std::uint32_t width, height;
        bool converts;
    };
    for (const Case& c : {Case{8, 2, true}, Case{8000, 5000, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::string png;
        int width = 0, height = 0;
        EXPECT_EQ(pdf2epub::PngFromBmp(OneBitBmp(c.width, c.height), png, width, height), c.converts);
        EXPECT_EQ(png.empty(), !c.converts);
        EXPECT_EQ(width, static_cast<int>(c.width));
        EXPECT_EQ(height, static_cast<int>(c.height));
    }
}
