#include "tools/mobi2html/ImageType.h"

#include <cstring>

namespace mobi2html {

namespace {
bool StartsWith(const unsigned char* data, std::size_t size, const char* magic, std::size_t len)
{
    return size >= len && std::memcmp(data, magic, len) == 0;
}
}  // namespace

ImageType SniffImageType(const unsigned char* data, std::size_t size)
{
    if (data == nullptr)
        return ImageType::None;
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6))
        return ImageType::Gif;
    if (StartsWith(data, size, "\xFF\xD8\xFF", 3))
        return ImageType::Jpeg;
    if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8))
        return ImageType::Png;
    // "BM" alone is too weak: also require the header's file size field to fit the data.
    if (StartsWith(data, size, "BM", 2) && size >= 26) {
        const std::size_t declared = data[2] | (data[3] << 8) | (data[4] << 16) | (std::size_t(data[5]) << 24);
        if (declared >= 26 && declared <= size + 16)
            return ImageType::Bmp;
    }
    return ImageType::None;
}

std::string ImageExtension(ImageType type)
{
    switch (type) {
    case ImageType::Gif: return "gif";
    case ImageType::Jpeg: return "jpg";
    case ImageType::Png: return "png";
    case ImageType::Bmp: return "bmp";
    case ImageType::None: break;
    }
    return {};
}

}  // namespace mobi2html
