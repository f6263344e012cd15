// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/ImageCapture.h"

#include <GfxState.h>
#include <Stream.h>
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/pdf2epub/CodedImageBounds.h"

namespace pdf2epub {

namespace {

// Pictures larger than this are thinned out while decoding, so a damaged or hostile
// file that claims a huge picture cannot exhaust memory (two threads may decode at once).
constexpr long long kMaxImagePixels = 16LL * 1024 * 1024;
// Reading a picture needs a few buffers of one row each, sized by the declared width before
// a byte is decoded: wider pictures are not taken (no book holds one).
constexpr int kMaxImageWidth = 1 << 16;
constexpr size_t kMaxJpegBytes = 64 * 1024 * 1024;

// Collects a page's text like poppler's text device, and its pictures as they are drawn.
class PageDevice : public TextOutputDev {
public:
    PageDevice(ImageStore* store, std::vector<PlacedImage>& images)
        : TextOutputDev(nullptr, nullptr, false, 0, false, false), m_store(store), m_images(images) {}

    bool needNonText() override { return m_store != nullptr; }

    void drawImage(GfxState* state, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap, bool,
                   const int*, bool inlineImg) override {
        if (!inlineImg && CopyJpeg(state, str, colorMap)) return;
        Capture(state, str, width, height, colorMap, nullptr, 0, 0, nullptr, false);
    }
    void drawMaskedImage(GfxState* state, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap, bool,
                         Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert, bool) override {
        Capture(state, str, width, height, colorMap, maskStr, maskWidth, maskHeight, nullptr, maskInvert);
    }
    void drawSoftMaskedImage(GfxState* state, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                             bool, Stream* maskStr, int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                             bool) override {
        Capture(state, str, width, height, colorMap, maskStr, maskWidth, maskHeight, maskColorMap, false);
    }

private:
    static PlacedImage Placement(GfxState* state) {
        PlacedImage placed;
        // Where the unit square of the image lands on the page.
        double xs[4], ys[4];
        state->transform(0, 0, &xs[0], &ys[0]);
        state->transform(1, 0, &xs[1], &ys[1]);
        state->transform(0, 1, &xs[2], &ys[2]);
        state->transform(1, 1, &xs[3], &ys[3]);
        placed.x0 = *std::min_element(xs, xs + 4);
        placed.x1 = *std::max_element(xs, xs + 4);
        placed.y0 = *std::min_element(ys, ys + 4);
        placed.y1 = *std::max_element(ys, ys + 4);
        return placed;
    }

    // A picture stored as JPEG in plain grey or RGB is taken over as it is: no loss from
    // decoding and encoding again, and much less work.
    bool CopyJpeg(GfxState* state, Stream* str, GfxImageColorMap* colorMap) {
        if (!m_store || !colorMap || !colorMap->isOk() || str->getKind() != strDCT || colorMap->getBits() != 8)
            return false;
        GfxColorSpaceMode mode = colorMap->getColorSpace()->getMode();
        int comps = colorMap->getNumPixelComps();
        bool plain = mode == csDeviceGray || mode == csDeviceRGB || (mode == csICCBased && (comps == 1 || comps == 3));
        if (!plain) return false;
        for (int i = 0; i < comps; ++i)
            if (colorMap->getDecodeLow(i) != 0 || colorMap->getDecodeHigh(i) != 1) return false;  // inverted colours
        Stream* encoded = str->getNextStream();
        if (!encoded) return false;
        std::string bytes;
        encoded->reset();
        char buf[16384];
        for (int n; (n = encoded->doGetChars(sizeof buf, reinterpret_cast<unsigned char*>(buf))) > 0;) {
            bytes.append(buf, static_cast<size_t>(n));
            if (bytes.size() > kMaxJpegBytes) break;
        }
        encoded->close();
        if (bytes.size() > kMaxJpegBytes) return false;
        PlacedImage placed = Placement(state);
        placed.href = m_store->StoreJpeg(bytes, placed.hash);
        if (placed.href.empty()) return false;
        m_images.push_back(std::move(placed));
        return true;
    }

    // The first `rows` rows of `surface` as a surface of their own; `surface` is released.
    static cairo_surface_t* TopRows(cairo_surface_t* surface, int rows) {
        cairo_surface_t* top = cairo_surface_create_similar_image(surface, cairo_image_surface_get_format(surface),
                                                                  cairo_image_surface_get_width(surface), rows);
        if (cairo_surface_status(top) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(top);
            const int from = cairo_image_surface_get_stride(surface), to = cairo_image_surface_get_stride(top);
            for (int y = 0; y < rows; ++y)
                std::memcpy(cairo_image_surface_get_data(top) + static_cast<size_t>(y) * to,
                            cairo_image_surface_get_data(surface) + static_cast<size_t>(y) * from,
                            static_cast<size_t>(std::min(from, to)));
            cairo_surface_mark_dirty(top);
        }
        cairo_surface_destroy(surface);
        return top;
    }

    // Reads a mask into one alpha byte per pixel of the picture (nearest sample).
    static std::vector<unsigned char> ReadMask(Stream* maskStr, int maskWidth, int maskHeight,
                                               GfxImageColorMap* maskColorMap, bool invert, int width, int height) {
        std::vector<unsigned char> alpha(static_cast<size_t>(width) * height, 255);
        if (maskWidth <= 0 || maskHeight <= 0 || static_cast<long long>(maskWidth) * maskHeight > kMaxImagePixels)
            return alpha;
        int comps = maskColorMap ? maskColorMap->getNumPixelComps() : 1;
        int bits = maskColorMap ? maskColorMap->getBits() : 1;
        ImageStream in(maskStr, maskWidth, comps, bits);
        in.reset();
        std::vector<unsigned char> row(static_cast<size_t>(maskWidth));
        std::vector<unsigned char> full(static_cast<size_t>(maskWidth) * maskHeight, 255);
        for (int y = 0; y < maskHeight; ++y) {
            unsigned char* line = in.getLine();
            if (!line) break;
            if (maskColorMap) {
                maskColorMap->getGrayLine(line, row.data(), maskWidth);
            } else {
                // A stencil mask: a set bit (unless inverted) marks where the picture is hidden.
                for (int x = 0; x < maskWidth; ++x) row[x] = (line[x] != 0) != invert ? 0 : 255;
            }
            std::copy(row.begin(), row.end(), full.begin() + static_cast<long>(y) * maskWidth);
        }
        in.close();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                alpha[static_cast<size_t>(y) * width + x] =
                    full[static_cast<size_t>(static_cast<long long>(y) * maskHeight / height) * maskWidth +
                         static_cast<size_t>(static_cast<long long>(x) * maskWidth / width)];
        return alpha;
    }

    void Capture(GfxState* state, Stream* str, int width, int height, GfxImageColorMap* colorMap, Stream* maskStr,
                 int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap, bool maskInvert) {
        if (!m_store || !colorMap || !colorMap->isOk()) return;
        int codedRows = height, maskRows = maskHeight;
        if (!CodedImageWithinBounds(str, codedRows) || (maskStr && !CodedImageWithinBounds(maskStr, maskRows))) return;
        PlacedImage placed = Placement(state);
        if (width <= 0 || height <= 0 || width > kMaxImageWidth) return;
        // Keep every step-th pixel of every step-th row of a picture that is too large.
        int step = 1;
        while (static_cast<long long>(width / step) * (height / step) > kMaxImagePixels) ++step;
        int outWidth = std::max(1, width / step), outHeight = std::max(1, height / step);

        cairo_surface_t* surface =
            cairo_image_surface_create(maskStr ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, outWidth, outHeight);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return;
        }
        unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        ImageStream in(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
        in.reset();
        std::vector<unsigned int> full(static_cast<size_t>(width));
        // Only the rows the data holds are read: once it ends, the declared height is no
        // reason to go on, and the picture is cut to the rows read. (A JPEG decoder peeks
        // nothing before its first row; it ends after the rows of its frame header.)
        const bool peeks = str->getKind() != strDCT;
        const int rowsToRead = std::min(outHeight * step, codedRows);
        int y = 0;
        for (; y < rowsToRead && !(peeks && str->lookChar() == EOF); ++y) {
            unsigned char* line = in.getLine();
            if (y % step) continue;
            auto* row = reinterpret_cast<unsigned int*>(data + static_cast<size_t>(y / step) * stride);
            if (!line) {
                std::fill(row, row + outWidth, 0xFFFFFFFFu);  // a short stream: the rest stays white
                continue;
            }
            colorMap->getRGBLine(line, full.data(), width);
            for (int x = 0; x < outWidth; ++x) row[x] = full[static_cast<size_t>(x) * step] | 0xFF000000u;
        }
        in.close();
        const int rowsHeld = (y + step - 1) / step;
        if (rowsHeld == 0) {  // not one row of pixels behind the declared size
            cairo_surface_destroy(surface);
            return;
        }
        if (maskStr) {
            std::vector<unsigned char> alpha =
                ReadMask(maskStr, maskWidth, maskHeight, maskColorMap, maskInvert, outWidth, outHeight);
            for (int y = 0; y < outHeight; ++y) {
                auto* row = reinterpret_cast<unsigned int*>(data + static_cast<size_t>(y) * stride);
                for (int x = 0; x < outWidth; ++x) {
                    unsigned a = alpha[static_cast<size_t>(y) * outWidth + x];
                    unsigned r = (row[x] >> 16 & 0xFF) * a / 255, g = (row[x] >> 8 & 0xFF) * a / 255,
                             b = (row[x] & 0xFF) * a / 255;
                    row[x] = a << 24 | r << 16 | g << 8 | b;  // cairo keeps colours premultiplied
                }
            }
        }
        cairo_surface_mark_dirty(surface);
        if (rowsHeld < outHeight) surface = TopRows(surface, rowsHeld);
        placed.href = m_store->Store(surface, placed.hash);
        cairo_surface_destroy(surface);
        m_images.push_back(std::move(placed));
    }

    ImageStore* m_store;
    std::vector<PlacedImage>& m_images;
};

}  // namespace

std::unique_ptr<TextOutputDev> MakePageDevice(ImageStore* store, std::vector<PlacedImage>& images) {
    return std::make_unique<PageDevice>(store, images);
}

}  // namespace pdf2epub
