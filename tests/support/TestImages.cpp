// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestImages.h"

#include <algorithm>
#include <vector>

#include <gif_lib.h>

namespace testsupport {

namespace {

// giflib writes through this into a string.
int AppendToString(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    // giflib takes a count other than the requested length as a write error.
    return length;
}

}  // namespace

std::string PngHeader(unsigned width, unsigned height) {
    // The explicit length of 16 is needed because the literal holds zero bytes, at which the plain
    // constructor would stop.
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    // PNG stores numbers high byte first, so a width of 300 becomes 00 00 01 2C.
    for (const unsigned value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(value >> shift);
    png += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA
    png += std::string(4, '\0');              // CRC (not checked by the header reader)
    png += std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return png;
}

std::string GifHeader(unsigned width, unsigned height) {
    std::string gif = "GIF89a";
    // GIF stores sizes in two bytes, low byte first, so 300 becomes 2C 01 and bits above 65535 are
    // dropped. The zero flags byte after them says that no global colour table follows.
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

// Lets giflib encode into a string through AppendToString. After the first failed step the later
// ones are skipped, yet the palette and the encoder are still released, and the result is empty.
std::string SolidGif(int width, int height, unsigned char red, unsigned char green, unsigned char blue,
                     bool transparent) {
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendToString, &error);
    if (!gif) return {};
    GifColorType colours[2] = {{red, green, blue}, {255, 255, 255}};
    ColorMapObject* palette = GifMakeMapObject(2, colours);
    // Each pixel is palette index 0, the requested colour, so this one row serves for every line.
    std::vector<GifPixelType> row(static_cast<std::size_t>(width), 0);
    bool ok = EGifPutScreenDesc(gif, width, height, 1, 0, palette) == GIF_OK;
    if (ok && transparent) {
        // The last field names the transparent palette index: 0, the index that fills the picture.
        GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, 0};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A graphic control extension applies to the image that follows it, so it has to precede
        // the image descriptor.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    GifFreeMapObject(palette);
    // Closing writes the GIF trailer through the callback, so bytes is complete only after this
    // call.
    EGifCloseFile(gif, &error);
    return ok ? bytes : std::string{};
}

// pixels must hold at least width * height values. The palette lists distinct values in order of
// first appearance, and a pixel is later stored as its position in that list.
std::string Bmp(int width, int height, const std::vector<std::uint32_t>& pixels, bool paletted) {
    std::vector<std::uint32_t> palette;
    if (paletted)
        for (const std::uint32_t p : pixels)
            if (std::find(palette.begin(), palette.end(), p) == palette.end()) palette.push_back(p);
    const int bytesPerPixel = paletted ? 1 : 3;
    // Rounds a row up to a multiple of four bytes: 5 pixels at 3 bytes are 15, and (15 + 3) / 4 *
    // 4 gives 16.
    const int stride = (width * bytesPerPixel + 3) / 4 * 4;
    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(palette.size()) * 4;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and the palette, so
    // two colours give 62.
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    const std::uint32_t fileSize = offset + static_cast<std::uint32_t>(stride * height);
    std::string bmp;
    // Appends the low bytes of a value, lowest first: le(2835, 4) writes 13 0B 00 00.
    auto le = [&bmp](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>(value >> (8 * i));
    };
    bmp += "BM";
    le(fileSize, 4);
    le(0, 4);
    le(offset, 4);
    le(40, 4);  // the info header
    le(static_cast<std::uint32_t>(width), 4);
    // The cast keeps the two's complement bits of a negative height, so -2 is written as FE FF FF
    // FF.
    le(static_cast<std::uint32_t>(paletted ? -height : height), 4);
    le(1, 2);                  // planes
    le(paletted ? 8 : 24, 2);  // bits a pixel
    le(0, 4);                  // no compression
    le(static_cast<std::uint32_t>(stride * height), 4);
    le(2835, 4);  // 72 dots an inch, both ways
    le(2835, 4);
    le(static_cast<std::uint32_t>(palette.size()), 4);
    le(0, 4);
    for (const std::uint32_t colour : palette) le(colour & 0xFFFFFF, 4);  // blue, green, red, 0
    for (int r = 0; r < height; ++r) {
        // With a height of 3, the 24-bit form takes rows 2, 1, 0 and the paletted form 0, 1, 2,
        // matching the sign of the height in the header.
        const int row = paletted ? r : height - 1 - r;
        std::string line;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[static_cast<size_t>(row * width + x)];
            if (paletted) {
                line += static_cast<char>(std::find(palette.begin(), palette.end(), p) - palette.begin());
            } else {
                // Bytes go out as blue, green, red, so 0x112233 becomes 33 22 11.
                line += static_cast<char>(p);
                line += static_cast<char>(p >> 8);
                line += static_cast<char>(p >> 16);
            }
        }
        line.resize(static_cast<size_t>(stride), '\0');
        bmp += line;
    }
    return bmp;
}

}  // namespace testsupport
