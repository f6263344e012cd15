// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG writer on libjpeg-turbo: a plain C library that needs no application object and is
// safe to use on any thread, each call with its own compressor.
#include "jpegutil/JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1); }

// Where the compressed bytes go: a stdio file, or a buffer libjpeg allocates.
struct Destination {
    std::FILE* file = nullptr;
    unsigned char** buffer = nullptr;
    unsigned long* size = nullptr;
};

// Kept free of C++ objects with destructors: the error path leaves by longjmp.
bool Encode(const Destination& destination, int width, int height, int quality, const JpegRows& rows,
            uint8_t* scratch) {
    jpeg_compress_struct info;
    JpegErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    if (destination.file)
        jpeg_stdio_dest(&info, destination.file);
    else
        jpeg_mem_dest(&info, destination.buffer, destination.size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rows(static_cast<int>(info.next_scanline), scratch));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool WriteJpegFile(const std::string& path, int width, int height, int quality, const JpegRows& rows) {
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> scratch(static_cast<size_t>(width) * 3);
    std::FILE* out = std::fopen(path.c_str(), "wbe");
    if (!out) return false;
    Destination destination;
    destination.file = out;
    bool ok = Encode(destination, width, height, quality, rows, scratch.data());
    ok = std::fclose(out) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

std::string JpegBytes(int width, int height, int quality, const JpegRows& rows) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint8_t> scratch(static_cast<size_t>(width) * 3);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Destination destination;
    destination.buffer = &buffer;
    destination.size = &size;
    const bool ok = Encode(destination, width, height, quality, rows, scratch.data());
    std::string bytes = ok ? std::string(reinterpret_cast<const char*>(buffer), size) : std::string();
    std::free(buffer);
    return bytes;
}
