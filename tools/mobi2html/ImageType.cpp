// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/ImageType.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mobi2html {

namespace {
bool StartsWith(const unsigned char* data, std::size_t size, const char* magic, std::size_t len) {
    return size >= len && std::memcmp(data, magic, len) == 0;
}
}  // namespace

ImageType SniffImageType(const unsigned char* data, std::size_t size) {
    if (data == nullptr) return ImageType::None;
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) return ImageType::Gif;
    if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return ImageType::Jpeg;
    if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return ImageType::Png;
    // "BM" alone is too weak: also require the header's file size field to fit the data.
    if (StartsWith(data, size, "BM", 2) && size >= 26) {
        const std::size_t declared = data[2] | (data[3] << 8) | (data[4] << 16) | (std::size_t(data[5]) << 24);
        if (declared >= 26 && declared <= size + 16) return ImageType::Bmp;
    }
    return ImageType::None;
}

ImageSize SniffImageSize(const unsigned char* data, std::size_t size) {
    auto be16 = [&](std::size_t at) { return unsigned(data[at]) << 8 | data[at + 1]; };
    auto le16 = [&](std::size_t at) { return unsigned(data[at]) | unsigned(data[at + 1]) << 8; };
    auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
    switch (SniffImageType(data, size)) {
    case ImageType::Gif: return size >= 10 ? ImageSize{le16(6), le16(8)} : ImageSize{};
    case ImageType::Png: return size >= 24 ? ImageSize{be32(16), be32(20)} : ImageSize{};
    case ImageType::Bmp: {
        if (size < 26) return {};
        if (le16(14) == 12)  // the old core header: 16-bit sizes
            return {le16(18), le16(20)};
        const int32_t width = static_cast<int32_t>(le16(18) | le16(20) << 16);
        const int32_t height = static_cast<int32_t>(le16(22) | le16(24) << 16);
        return {static_cast<unsigned>(width < 0 ? -int64_t(width) : width),
                static_cast<unsigned>(height < 0 ? -int64_t(height) : height)};
    }
    case ImageType::Jpeg: {
        // Walk the markers up to the frame header (SOF0..SOF15 without DHT, JPG, DAC) the way
        // a decoder does: stray bytes between segments, fill bytes and the markers that have
        // no length are passed over.
        std::size_t at = 2;
        while (at + 3 < size) {
            if (data[at] != 0xFF) {
                ++at;
                continue;
            }
            const unsigned marker = data[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
                at += 2;
                continue;
            }
            if (marker == 0xD9 || marker == 0xDA)
                return {};  // the image ends or its data starts before any frame header
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return at + 8 < size ? ImageSize{be16(at + 7), be16(at + 5)} : ImageSize{};
            at += 2 + be16(at + 2);
        }
        return {};
    }
    case ImageType::None: break;
    }
    return {};
}

int PageFitWidthPercent(ImageSize size) {
    constexpr double kMaxHeightToWidth = 1.3;
    if (size.width == 0 || size.height == 0) return 100;
    const double aspect = static_cast<double>(size.height) / size.width;
    return aspect <= kMaxHeightToWidth ? 100 : std::max(1, static_cast<int>(100.0 * kMaxHeightToWidth / aspect));
}

std::string ImageExtension(ImageType type) {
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
