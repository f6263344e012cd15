// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/ImageStore.h"

#include <nettle/sha2.h>

#include <cstdint>
#include <cstdio>

#include "jpegutil/JpegWriter.h"

namespace pdf2epub {

namespace {

// Turns a drawn surface or ready-made JPEG bytes into a file in the scratch folder and hands back
// its href. Store hashes the pixels and StoreJpeg the encoded bytes; both then go through Add,
// which calls the write function it is given only when the hash is new. Add holds m_lock across
// the lookup, the write and the registration, while hashing is done before it, so threads can hash
// at the same time. The two hashes cover different data, so one picture arriving both ways is
// stored twice.
constexpr int kJpegQuality = 92;

// Any format but ARGB32 counts as opaque without a look at the pixels, because the top byte of
// RGB24 is unused. In ARGB32 a single pixel with alpha below 255, such as 0xFE000000, settles it.
bool IsOpaque(cairo_surface_t* surface) {
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return true;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x)
            if ((row[x] >> 24) != 0xFF) return false;
    }
    return true;
}

// Writes an opaque cairo surface (pixels as native-endian 0xAARRGGBB) as a JPEG file.
bool WriteJpeg(cairo_surface_t* surface, const std::string& path) {
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The lambda unpacks row y into the buffer it is handed, in the order R, G, B: 0xFF102030
    // becomes the bytes 10 20 30 (hex), without the alpha.
    return WriteJpegFile(path, w, h, kJpegQuality, [=](int y, uint8_t* row) {
        auto* src = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            row[x * 3] = static_cast<unsigned char>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<unsigned char>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(src[x]);
        }
        return static_cast<const uint8_t*>(row);
    });
}

// SHA-256 by nettle, which uses the processor's SHA instructions where it has them: several
// times as fast as glib's on a book's pictures, with the same digest (lower-case hex).
class Sha256 {
public:
    Sha256() { sha256_init(&m_context); }
    void Update(const void* data, size_t size) { sha256_update(&m_context, size, static_cast<const uint8_t*>(data)); }
    // sha256_digest also resets the context, so a second call does not give the same digest again.
    std::string Hex() {
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&m_context, sizeof digest, digest);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (uint8_t b : digest) {
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        return hex;
    }

private:
    sha256_ctx m_context;
};

std::string Sha256Hex(const std::string& bytes) {
    Sha256 sum;
    sum.Update(bytes.data(), bytes.size());
    return sum.Hex();
}

}  // namespace

std::string PixelHash(cairo_surface_t* surface) {
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    int format = cairo_image_surface_get_format(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    Sha256 sum;
    // The size and format go in first, so surfaces with equal bytes but another shape, such as 2x8
    // and 4x4, hash differently.
    int header[3] = {w, h, format};
    sum.Update(header, sizeof header);
    size_t rowBytes = static_cast<size_t>(w) * 4;  // both formats used here have 4 bytes a pixel
    // Cairo may pad rows up to the stride; the padding is left out, as it is no part of the
    // picture.
    for (int y = 0; y < h; ++y) sum.Update(data + static_cast<size_t>(y) * stride, rowBytes);
    return sum.Hex();
}

std::string ImageStore::Store(cairo_surface_t* surface, std::string& hashOut) {
    hashOut.clear();
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return "";
    // Cairo asks for a flush before the pixels are read directly, so that pending drawing has
    // reached them.
    cairo_surface_flush(surface);
    cairo_format_t format = cairo_image_surface_get_format(surface);
    // PixelHash and both writers below count on four bytes a pixel.
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return "";
    if (cairo_image_surface_get_width(surface) <= 0 || cairo_image_surface_get_height(surface) <= 0) return "";
    // Set before the write, so a failed write returns "" with the hash still filled in.
    hashOut = PixelHash(surface);
    bool opaque = IsOpaque(surface);
    return Add(hashOut, opaque, [&](const std::string& path) {
        return opaque ? WriteJpeg(surface, path)
                      : cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    });
}

std::string ImageStore::StoreJpeg(const std::string& bytes, std::string& hashOut) {
    hashOut.clear();
    // Checks just the length and the start-of-image marker FF D8; the rest is copied as it stands.
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8)
        return "";  // not JPEG data
    hashOut = Sha256Hex(bytes);
    return Add(hashOut, true, [&](const std::string& path) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // fclose comes first so that the file is closed even after a short write; its result
        // matters because buffered data may fail only then.
        return std::fclose(file) == 0 && written;
    });
}

std::string ImageStore::Add(const std::string& hash, bool opaque,
                            const std::function<bool(const std::string&)>& write) {
    // Held while writing too, so a picture met by two threads at once is written once.
    std::lock_guard<std::mutex> hold(m_lock);
    if (auto it = m_byHash.find(hash); it != m_byHash.end()) return m_images[it->second].href;
    // Named after the pixels, so the names do not depend on which reader thread met a
    // picture first and the same PDF always gives the same book.
    StoredImage image;
    std::string name = "img_" + hash.substr(0, 16);
    std::string ext = opaque ? ".jpg" : ".png";
    image.id = name;
    image.href = "images/" + name + ext;
    image.mediaType = opaque ? "image/jpeg" : "image/png";
    image.filePath = m_dir + "/" + name + ext;
    // A failed write leaves neither a partial file nor an entry, so the next call with this
    // picture tries again.
    if (!write(image.filePath)) {
        std::remove(image.filePath.c_str());
        return "";
    }
    // The index is taken before push_back: with three pictures stored, the new one gets 3. An
    // index stays valid when the vector grows.
    m_byHash[hash] = m_images.size();
    m_images.push_back(std::move(image));
    return m_images.back().href;
}

}  // namespace pdf2epub
