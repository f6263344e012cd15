// SPDX-License-Identifier: GPL-3.0-or-later
// The book's own pictures, carried in the PDF as embedded files beside the record: each
// picture the renderer drew is replaced in the EPUB by the book's file it came from (in its
// own format and pixels), matched in order of appearance and by shape. Where no file of the
// book matches, the renderer's copy stays.
#pragma once

#include <string>
#include <vector>

#include "tools/pdf2epub/ChapterWriter.h"
#include "tools/pdf2epub/ImageStore.h"
#include "tools/pdf2epub/PdfDocument.h"

namespace pdf2epub {

struct BookImage {
    std::string name;  // as the page named it
    std::string bytes;
    std::string mediaType;  // image/gif, image/png or image/jpeg (a BMP is made PNG)
    std::string extension;  // ".gif", ".png", ".jpg"
    int width = 0, height = 0;
    int order = 0;  // place in the page's order
};

// Most bytes of one picture, and of all together, taken from a PDF.
inline constexpr size_t kMaxBookImageBytes = 32u << 20;
inline constexpr size_t kMaxBookImagesBytes = 256u << 20;

// The pictures embedded in the PDF, in the order the page showed them; a BMP made PNG with
// its own pixels; those of another format readers do not take, a BMP that cannot be decoded,
// or a file whose size cannot be read, are left out.
std::vector<BookImage> ReadBookImages(const PdfDocument& pdf);

// The pixel size a GIF, PNG or JPEG file declares, and its type; false for anything else.
bool SniffImage(const std::string& bytes, int& width, int& height, std::string& mediaType, std::string& extension);

// Replaces the renderer's pictures in `images` by the book's own where they match, writing
// the files into `dir` and rewriting the content documents' references; `coverHref`
// follows. Returns how many were replaced; false (and `error`) when a file cannot be written.
bool UseBookImages(const std::vector<BookImage>& own, const std::vector<ContentFile>& files,
                   std::vector<StoredImage>& images, std::string& coverHref, const std::string& dir, size_t& replaced,
                   std::string& error);

}  // namespace pdf2epub
