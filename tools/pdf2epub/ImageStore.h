// SPDX-License-Identifier: GPL-3.0-or-later
// Stores the pictures of the book: each distinct picture (by a hash of its pixels) is
// written once, as JPEG when it is opaque and as PNG when it has transparency, into a
// scratch folder from which the package takes it. A picture the PDF holds as JPEG is
// copied unchanged.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pdf2epub {

struct StoredImage {
    std::string id;    // manifest id
    std::string href;  // path inside the book's content folder, e.g. "images/img_0123456789abcdef.jpg"
    std::string mediaType;
    std::string filePath;  // the scratch file holding it
    int width = 0, height = 0;
};

class ImageStore {
public:
    explicit ImageStore(std::string scratchDir) : m_dir(std::move(scratchDir)) {}

    // Returns the href of the stored picture for these pixels (writing it on first
    // sight), or "" when the surface is unusable or cannot be written. Safe to call
    // from several threads.
    std::string Store(cairo_surface_t* surface, std::string& hashOut);

    // The same for a picture already encoded as JPEG, kept byte for byte; its hash is
    // that of the encoded bytes.
    std::string StoreJpeg(const std::string& bytes, std::string& hashOut);

    // Every stored picture (in no particular order); call once no thread stores any more.
    const std::vector<StoredImage>& Images() const { return m_images; }

private:
    // Looks up or registers a picture by hash; `write` makes its file. Returns the href.
    std::string Add(const std::string& hash, bool opaque, const std::function<bool(const std::string&)>& write);

    std::string m_dir;
    std::mutex m_lock;
    std::vector<StoredImage> m_images;
    std::map<std::string, size_t> m_byHash;
};

std::string PixelHash(cairo_surface_t* surface);

}  // namespace pdf2epub
