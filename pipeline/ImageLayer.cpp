// The image layer on giflib (reading) and libjpeg-turbo (writing): plain C libraries that
// need no application object and are safe to use on any thread.
#include "pipeline/ImageLayer.h"

#include <gif_lib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

// Images with more pixels than this are refused: a small file may declare a huge picture.
const uint64_t kMaxImagePixels = 64ull * 1024 * 1024;
// What a JPEG copy is written with: high enough that line art stays clean.
const int kJpegQuality = 90;

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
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

void MakePalette(const ColorMapObject& colours, int transparent, PaletteEntry (&palette)[256])
{
    for (int index = 0; index < 256; ++index) {
        bool present = index < colours.ColorCount && index != transparent;
        const GifColorType colour = present ? colours.Colors[index] : GifColorType{0, 0, 0};
        palette[index] = {{colour.Red, colour.Green, colour.Blue}, present};
    }
}

// Copies one image row into the canvas; transparent pixels and pixels outside the canvas
// leave the white canvas as it is.
void PaintRow(const std::vector<GifPixelType>& row, const GifImageDesc& desc, const PaletteEntry (&palette)[256],
              int y, int canvasWidth, int canvasHeight, std::vector<uint8_t>& rgb)
{
    int canvasY = desc.Top + y;
    if (canvasY < 0 || canvasY >= canvasHeight)
        return;
    // The part of the row that lies on the canvas.
    int first = std::max(0, -desc.Left);
    int last = std::min(desc.Width, canvasWidth - desc.Left);
    uint8_t* line = &rgb[static_cast<size_t>(canvasY) * canvasWidth * 3];
    for (int x = first; x < last; ++x) {
        const PaletteEntry& entry = palette[row[static_cast<size_t>(x)]];
        if (!entry.opaque)
            continue;
        uint8_t* pixel = line + static_cast<size_t>(desc.Left + x) * 3;
        pixel[0] = entry.rgb[0];
        pixel[1] = entry.rgb[1];
        pixel[2] = entry.rgb[2];
    }
}

// The row of the image that the n-th stored line of an interlaced GIF belongs to.
int InterlacedRow(int n, int height)
{
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        int rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (n < rows)
            return kStart[pass] + n * kStep[pass];
        n -= rows;
    }
    return -1;
}

struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1);
}

// Kept free of C++ objects with destructors: the error path leaves by longjmp.
bool EncodeJpeg(std::FILE* out, const uint8_t* rgb, int width, int height)
{
    jpeg_compress_struct info;
    JpegErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb + static_cast<size_t>(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

struct ImageFile::Impl {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, top row first

    bool LoadGif(const std::string& path);
};

bool ImageFile::Impl::LoadGif(const std::string& path)
{
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif)
        return false;
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return false;
        if (type == TERMINATE_RECORD_TYPE)
            return false;  // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                return false;
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;

        // The first image, laid on a white canvas of the logical screen's size.
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return false;
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        int canvasWidth = gif->SWidth > 0 ? gif->SWidth : desc.Width;
        int canvasHeight = gif->SHeight > 0 ? gif->SHeight : desc.Height;
        if (!colours || desc.Width <= 0 || desc.Height <= 0 || canvasWidth <= 0 || canvasHeight <= 0)
            return false;
        if (static_cast<uint64_t>(canvasWidth) * canvasHeight > kMaxImagePixels ||
            static_cast<uint64_t>(desc.Width) * desc.Height > kMaxImagePixels)
            return false;
        std::vector<uint8_t> canvas(static_cast<size_t>(canvasWidth) * canvasHeight * 3, 0xff);
        std::vector<GifPixelType> row(static_cast<size_t>(desc.Width));
        PaletteEntry palette[256];
        MakePalette(*colours, transparent, palette);
        for (int n = 0; n < desc.Height; ++n) {
            if (DGifGetLine(gif.get(), row.data(), desc.Width) == GIF_ERROR)
                return false;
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

bool ImageFile::Load(const std::string& path)
{
    *m_pImpl = Impl();
    if (m_pImpl->LoadGif(path))
        return true;
    *m_pImpl = Impl();
    return false;
}

bool ImageFile::IsNull() const { return m_pImpl->rgb.empty(); }

bool ImageFile::SaveJpeg(const std::string& path) const
{
    if (IsNull())
        return false;
    std::FILE* out = std::fopen(path.c_str(), "wbe");
    if (!out)
        return false;
    bool ok = EncodeJpeg(out, m_pImpl->rgb.data(), m_pImpl->width, m_pImpl->height);
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}
