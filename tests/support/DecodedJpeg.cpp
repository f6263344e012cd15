// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/DecodedJpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace testsupport {

// Decodes a JPEG held in memory to packed RGB rows through libjpeg's fixed order of calls: error
// handler, create, source, header, start, scanlines, finish, destroy.
RgbPicture DecodeJpeg(const std::string& bytes) {
    RgbPicture picture;
    // libjpeg's standard error handler exits the process, so bytes without the FF D8 start marker
    // become a test failure here.
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xff ||
        static_cast<unsigned char>(bytes[1]) != 0xd8) {
        ADD_FAILURE() << "not a JPEG";
        return picture;
    }
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Must stand between reading the header, which sets the default, and starting.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    while (info.output_scanline < info.output_height) {
        // Rows have no padding: at width 16, row 2 starts at byte 96.
        JSAMPROW row = &picture.rgb[static_cast<size_t>(info.output_scanline) * picture.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

}  // namespace testsupport
