// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestImages.h"

#include <vector>

#include <gif_lib.h>

namespace testsupport {

namespace {

// giflib writes through this into a string.
int AppendToString(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return length;
}

}  // namespace

std::string PngHeader(unsigned width, unsigned height) {
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (const unsigned value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(value >> shift);
    png += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA
    png += std::string(4, '\0');              // CRC (not checked by the header reader)
    png += std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return png;
}

std::string GifHeader(unsigned width, unsigned height) {
    std::string gif = "GIF89a";
    gif += {static_cast<char>(width),
            static_cast<char>(width >> 8),
            static_cast<char>(height),
            static_cast<char>(height >> 8),
            0,
            0,
            0};
    gif += std::string("\x2C\0\0\0\0", 5);  // image descriptor at 0,0 ...
    gif += {static_cast<char>(width), static_cast<char>(width >> 8), static_cast<char>(height),
            static_cast<char>(height >> 8), 0};
    gif += std::string("\x02\x02\x44\x01\0\x3B", 6);  // one tiny LZW block, then the trailer
    return gif;
}

std::string SolidGif(int width, int height, unsigned char red, unsigned char green, unsigned char blue,
                     bool transparent) {
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendToString, &error);
    if (!gif) return {};
    GifColorType colours[2] = {{red, green, blue}, {255, 255, 255}};
    ColorMapObject* palette = GifMakeMapObject(2, colours);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width), 0);
    bool ok = EGifPutScreenDesc(gif, width, height, 1, 0, palette) == GIF_OK;
    if (ok && transparent) {
        GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, 0};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    GifFreeMapObject(palette);
    EGifCloseFile(gif, &error);
    return ok ? bytes : std::string{};
}

}  // namespace testsupport
