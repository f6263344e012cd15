// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/ImageCatalog.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "tools/mobi2html/ImageLimits.h"
#include "tools/mobi2html/ImageType.h"

namespace mobi2html {

// Maps an image reference or a resource number to a generated file name, and records each name
// given out with the part that fills it. References are first reduced to a number, then take the
// same path as numbers. The catalog refers to the book without owning it, so the book must outlive
// it.
std::string ImageCatalog::FileForReference(std::string_view reference) {
    const std::optional<std::size_t> uid = ResourceOfReference(reference);
    return uid ? FileForResource(*uid) : std::string{};
}

std::optional<std::size_t> ImageCatalog::ResourceOfReference(std::string_view reference) {
    const std::size_t slash = reference.find_last_of('/');
    if (slash != std::string_view::npos) reference.remove_prefix(slash + 1);
    constexpr std::string_view prefix = "resource";
    if (reference.substr(0, prefix.size()) != prefix) return std::nullopt;
    reference.remove_prefix(prefix.size());
    std::size_t digits = 0;
    while (digits < reference.size() && std::isdigit(static_cast<unsigned char>(reference[digits]))) ++digits;
    std::size_t uid = 0;
    // Nine digits fit even a 32-bit size_t. What follows them is ignored, so
    // "images/resource00012.jpg" gives 12.
    if (digits == 0 || digits > 9 ||
        std::from_chars(reference.data(), reference.data() + digits, uid).ec != std::errc())
        return std::nullopt;
    return uid;
}

std::string ImageCatalog::FileForResource(std::size_t uid) {
    const MOBIPart* part = m_book.Resource(uid);
    if (part == nullptr) return {};
    const ImageType type = SniffImageType(part->data, part->size);
    if (type == ImageType::None) return {};
    if (!ImageWithinLimits(part->data, part->size)) return {};  // left out of the page: too large to decode safely
    char name[48];
    // Resource 12 holding PNG data becomes "image00012.png", whatever extension the reference had.
    std::snprintf(name, sizeof name, "image%05zu.%s", uid, ImageExtension(type).c_str());
    // Asking again for the same resource makes the same name, and emplace leaves the existing
    // entry as it is.
    m_files.emplace(name, part);
    return name;
}

}  // namespace mobi2html
