// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/CodedImageBounds.h"

#include <GfxState.h>
#include <Stream.h>

namespace pdf2epub {

bool JpegFrameSize(const std::string& bytes, int& width, int& height) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Walk the markers as the decoder does: stray bytes and fill bytes are passed over, as
    // are the markers without a length; the frame header is SOF0..SOF15 but DHT, JPG, DAC.
    for (size_t i = 2; i + 3 < bytes.size();) {
        if (at(i) != 0xFF || at(i + 1) == 0xFF) {
            ++i;
            continue;
        }
        unsigned marker = at(i + 1);
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (i + 8 >= bytes.size()) return false;
            height = at(i + 5) << 8 | at(i + 6);
            width = at(i + 7) << 8 | at(i + 8);
            return width > 0 && height > 0;
        }
        i += 2 + (at(i + 2) << 8 | at(i + 3));
    }
    return false;
}

bool JpegWithinBounds(const std::string& bytes, size_t total) {
    int width = 0, height = 0;
    if (!JpegFrameSize(bytes, width, height)) return false;
    long long pixels = static_cast<long long>(width) * height;
    return pixels <= kMaxCodedPixels && pixels <= static_cast<long long>(total) * kMaxPixelsPerCodedByte;
}

bool CodedImageWithinBounds(Stream* str, int& rows) {
    if (str->getKind() != strDCT) return true;
    Stream* coded = str->getNextStream();
    if (!coded) return false;
    // The frame header comes early; the rest is only counted. The count stops where even
    // the largest picture allowed is certainly covered.
    constexpr size_t kHeaderBytes = 1 << 20;
    constexpr size_t kEnoughBytes = kMaxCodedPixels / kMaxPixelsPerCodedByte;
    std::string head;
    size_t total = 0;
    unsigned char buf[16384];
    coded->reset();
    for (int n; total < kEnoughBytes && (n = coded->doGetChars(sizeof buf, buf)) > 0;) {
        if (head.size() < kHeaderBytes) head.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        total += static_cast<size_t>(n);
    }
    coded->close();
    int width = 0;
    return JpegFrameSize(head, width, rows) && JpegWithinBounds(head, total);
}

}  // namespace pdf2epub
