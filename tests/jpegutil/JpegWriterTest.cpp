// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG writer: what it writes decodes (with libjpeg) to the picture it was given, to
// within JPEG's loss, in the file and in memory alike; a file it cannot write is not left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "jpegutil/JpegWriter.h"
#include "tests/support/DecodedJpeg.h"

namespace {

using testsupport::RgbPicture;

// Left half red, right half blue, the bottom quarter white: blocks JPEG keeps well apart.
RgbPicture TestPicture(int width, int height) {
    RgbPicture picture{width, height, std::vector<unsigned char>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &picture.rgb[(static_cast<size_t>(y) * width + x) * 3];
            const bool white = y >= height * 3 / 4;
            pixel[0] = white || x < width / 2 ? 255 : 0;
            pixel[1] = white ? 255 : 0;
            pixel[2] = white || x >= width / 2 ? 255 : 0;
        }
    }
    return picture;
}

JpegRows RowsOf(const RgbPicture& picture) {
    return [&picture](int y, uint8_t*) { return &picture.rgb[static_cast<size_t>(y) * picture.width * 3]; };
}

// The mean difference of one colour of one pixel (JPEG blurs the edges between colours, so
// a single pixel there may be far off while the picture is right).
double MeanDifference(const RgbPicture& a, const RgbPicture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return a.rgb.empty() ? 0 : sum / a.rgb.size();
}

TEST(JpegWriter, WhatItWritesDecodesToThePicture) {
    struct Case {
        int width, height, quality;
        double tolerance;  // JPEG's loss at this quality, on these blocks of colour
    };
    const Case cases[] = {
        {64, 48, 90, 6},
        {64, 48, 92, 6},
        {1, 1, 90, 4},     // a single pixel
        {37, 13, 75, 12},  // sizes no multiple of the 8-pixel blocks
    };
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "jpeg_writer_test";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        const RgbPicture picture = TestPicture(c.width, c.height);
        const std::string bytes = JpegBytes(c.width, c.height, c.quality, RowsOf(picture));
        const RgbPicture decoded = testsupport::DecodeJpeg(bytes);
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_LE(MeanDifference(picture, decoded), c.tolerance) << c.width << "x" << c.height;

        // The file holds the same bytes; rows given through the scratch row write the same.
        const std::string path = (folder / "picture.jpg").string();
        const JpegRows copied = [&picture](int y, uint8_t* scratch) {
            std::copy_n(&picture.rgb[static_cast<size_t>(y) * picture.width * 3], picture.width * 3, scratch);
            return static_cast<const uint8_t*>(scratch);
        };
        ASSERT_TRUE(WriteJpegFile(path, c.width, c.height, c.quality, copied));
        std::ifstream file(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), bytes);
    }
    std::filesystem::remove_all(folder);
}

TEST(JpegWriter, RefusesWhatItCannotWrite) {
    const RgbPicture picture = TestPicture(8, 8);
    const std::string missing = ::testing::TempDir() + "/no such folder/picture.jpg";
    EXPECT_FALSE(WriteJpegFile(missing, 8, 8, 90, RowsOf(picture)));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(JpegBytes(0, 8, 90, RowsOf(picture)).empty());
    // A picture too large for JPEG (65500 pixels a side at most): libjpeg's error, no file.
    const std::string path = ::testing::TempDir() + "/too_wide.jpg";
    std::vector<uint8_t> row(70000 * 3);
    EXPECT_FALSE(WriteJpegFile(path, 70000, 1, 90, [&row](int, uint8_t*) { return row.data(); }));
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
