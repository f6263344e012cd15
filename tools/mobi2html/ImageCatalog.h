// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the book's image references into files of the page folder. The file names are made
// here from the resource number and the real image type; names found in the book are never
// used as paths.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tools/mobi2html/BookSource.h"

namespace mobi2html {

class ImageCatalog {
public:
    explicit ImageCatalog(const BookSource& book) : m_book(book) {}

    // File name for a reference written by libmobi's link reconstruction ("resource00012.jpg");
    // empty when it names no usable image of the book.
    std::string FileForReference(std::string_view reference);
    // Resource number that a reference names, without handing out a file for it.
    static std::optional<std::size_t> ResourceOfReference(std::string_view reference);
    // File name for a resource number; empty when that resource is not an image.
    std::string FileForResource(std::size_t uid);

    // Every file handed out so far, with the resource that fills it.
    const std::map<std::string, const MOBIPart*>& Files() const { return m_files; }

private:
    const BookSource& m_book;
    std::map<std::string, const MOBIPart*> m_files;
};

}  // namespace mobi2html
