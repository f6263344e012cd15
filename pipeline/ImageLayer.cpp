// SPDX-License-Identifier: GPL-3.0-or-later
// The image layer on giflib (reading) and the JPEG writer on libjpeg-turbo: plain C libraries
// that need no application object and are safe to use on any thread.
#include "pipeline/ImageLayer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "jpegutil/JpegWriter.h"

namespace {

// Images with more pixels than this are refused: a small file may declare a huge picture.
const uint64_t kMaxImagePixels = 64ull * 1024 * 1024;
// What a JPEG copy is written with: high enough that line art stays clean.
const int kJpegQuality = 90;

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// One colour-map entry as the canvas takes it: its RGB, or nothing for the transparent
// index and for indexes past the end of the map.
struct PaletteEntry {
    uint8_t rgb[3];
    bool opaque;
};

void MakePalette(const ColorMapObject& colours, int transparent, PaletteEntry (&palette)[256]) {
    for (int index = 0; index < 256; ++index) {
        bool present = index < colours.ColorCount && index != transparent;
        const GifColorType colour = present ? colours.Colors[index] : GifColorType{0, 0, 0};
        palette[index] = {{colour.Red, colour.Green, colour.Blue}, present};
    }
}

// Copies one image row into the canvas; transparent pixels and pixels outside the canvas
// leave the white canvas as it is.
void PaintRow(const std::vector<GifPixelType>& row, const GifImageDesc& desc, const PaletteEntry (&palette)[256], int y,
              int canvasWidth, int canvasHeight, std::vector<uint8_t>& rgb) {
    int canvasY = desc.Top + y;
    if (canvasY < 0 || canvasY >= canvasHeight) return;
    // The part of the row that lies on the canvas.
    int first = std::max(0, -desc.Left);
    int last = std::min(desc.Width, canvasWidth - desc.Left);
    uint8_t* line = &rgb[static_cast<size_t>(canvasY) * canvasWidth * 3];
    for (int x = first; x < last; ++x) {
        const PaletteEntry& entry = palette[row[static_cast<size_t>(x)]];
        if (!entry.opaque) continue;
        uint8_t* pixel = line + static_cast<size_t>(desc.Left + x) * 3;
        pixel[0] = entry.rgb[0];
        pixel[1] = entry.rgb[1];
        pixel[2] = entry.rgb[2];
    }
}

// The row of the image that the n-th stored line of an interlaced GIF belongs to.
int InterlacedRow(int n, int height) {
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        int rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (n < rows) return kStart[pass] + n * kStep[pass];
        n -= rows;
    }
    return -1;
}

}  // namespace

struct ImageFile::Impl {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, top row first

    bool LoadGif(const std::string& path);
};

bool ImageFile::Impl::LoadGif(const std::string& path) {
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif) return false;
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return false;  // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return false;
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;

        // The first image, laid on a white canvas of the logical screen's size.
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return false;
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        int canvasWidth = gif->SWidth > 0 ? gif->SWidth : desc.Width;
        int canvasHeight = gif->SHeight > 0 ? gif->SHeight : desc.Height;
        if (!colours || desc.Width <= 0 || desc.Height <= 0 || canvasWidth <= 0 || canvasHeight <= 0) return false;
        if (static_cast<uint64_t>(canvasWidth) * canvasHeight > kMaxImagePixels ||
            static_cast<uint64_t>(desc.Width) * desc.Height > kMaxImagePixels)
            return false;
        std::vector<uint8_t> canvas(static_cast<size_t>(canvasWidth) * canvasHeight * 3, 0xff);
        std::vector<GifPixelType> row(static_cast<size_t>(desc.Width));
        PaletteEntry palette[256];
        MakePalette(*colours, transparent, palette);
        for (int n = 0; n < desc.Height; ++n) {
            if (DGifGetLine(gif.get(), row.data(), desc.Width) == GIF_ERROR) return false;
            int y = desc.Interlace ? InterlacedRow(n, desc.Height) : n;
            PaintRow(row, desc, palette, y, canvasWidth, canvasHeight, canvas);
        }
        width = canvasWidth;
        height = canvasHeight;
        rgb = std::move(canvas);
        return true;
    }
}

ImageFile::ImageFile() : m_pImpl(std::make_unique<Impl>()) {}
ImageFile::~ImageFile() = default;

bool ImageFile::Load(const std::string& path) {
    *m_pImpl = Impl();
    if (m_pImpl->LoadGif(path)) return true;
    *m_pImpl = Impl();
    return false;
}

bool ImageFile::IsNull() const { return m_pImpl->rgb.empty(); }

bool ImageFile::SaveJpeg(const std::string& path) const {
    if (IsNull()) return false;
    const Impl& image = *m_pImpl;
    return WriteJpegFile(path, image.width, image.height, kJpegQuality,
                         [&image](int y, uint8_t*) { return &image.rgb[static_cast<size_t>(y) * image.width * 3]; });
}
