// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JPEGs written by the code under test, decoded by libjpeg to check their pixels.
#include <string>
#include <vector>

namespace testsupport {

struct RgbPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // red, green, blue; top row first
};

// The picture a JPEG holds; 0 x 0, and a test failure, when the bytes are no JPEG.
RgbPicture DecodeJpeg(const std::string& bytes);

}  // namespace testsupport
