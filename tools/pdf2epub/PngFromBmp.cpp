// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/PngFromBmp.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pdf2epub {

namespace {

std::uint32_t Le16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}
std::uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// The file header's length; the info header follows it, its own length first.
constexpr size_t kFileHeader = 14;

// The rows the decoder has filled: a file that ends early (or whose run-length data stops)
// is taken by the decoder without an error, its missing rows left unset.
struct RowsDone {
    std::vector<bool> done;
    size_t count = 0;
};

void OnAreaUpdated(GdkPixbufLoader*, int, int y, int, int h, gpointer data) {
    auto* rows = static_cast<RowsDone*>(data);
    for (long r = std::max(0, y); r < static_cast<long>(y) + h && r < static_cast<long>(rows->done.size()); ++r)
        if (!rows->done[static_cast<size_t>(r)]) {
            rows->done[static_cast<size_t>(r)] = true;
            ++rows->count;
        }
}

}  // namespace

bool LooksLikeBmp(const std::string& bytes) {
    return bytes.size() >= kFileHeader + 12 && bytes[0] == 'B' && bytes[1] == 'M';
}

bool BmpDeclaredSize(const std::string& b, int& width, int& height) {
    width = height = 0;
    if (!LooksLikeBmp(b)) return false;
    const std::uint32_t infoSize = Le32(b, kFileHeader);
    std::int64_t w = 0, h = 0;
    if (infoSize == 12) {  // the old core header: unsigned 16-bit sizes
        w = Le16(b, 18);
        h = Le16(b, 20);
    } else if (infoSize >= 40) {
        // Signed 32-bit sizes; a negative height means the rows run top to bottom.
        w = static_cast<std::int32_t>(Le32(b, 18));
        h = static_cast<std::int32_t>(Le32(b, 22));
        h = std::llabs(h);
    } else {
        return false;
    }
    if (w <= 0 || h <= 0 || w > (1 << 20) || h > (1 << 20)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool PngFromBmp(const std::string& bytes, std::string& png, int& width, int& height) {
    png.clear();
    if (!BmpDeclaredSize(bytes, width, height) ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBmpPixels)
        return false;
    GError* error = nullptr;
    // The BMP decoder by name: the bytes never choose which of the installed decoders reads them.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", &error);
    if (loader == nullptr) {
        g_clear_error(&error);
        return false;
    }
    RowsDone rows;
    rows.done.assign(static_cast<size_t>(height), false);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnAreaUpdated), &rows);
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    g_clear_error(&error);
    // A loader is closed once, whether or not the bytes were taken.
    const bool read = gdk_pixbuf_loader_close(loader, &error) && written;
    g_clear_error(&error);
    GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // Only a picture decoded whole, every row of it, is the book's own.
    bool ok = pixbuf != nullptr && gdk_pixbuf_get_width(pixbuf) == width && gdk_pixbuf_get_height(pixbuf) == height &&
              rows.count == static_cast<size_t>(height);
    if (ok) {
        // The PNG writer keeps each channel as decoded (no premultiplied alpha), so the PNG's
        // pixels are the BMP's.
        gchar* buffer = nullptr;
        gsize size = 0;
        ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
        g_clear_error(&error);
        if (ok) png.assign(buffer, size);
        g_free(buffer);
    }
    g_object_unref(loader);
    if (!ok) png.clear();
    return ok;
}

}  // namespace pdf2epub
