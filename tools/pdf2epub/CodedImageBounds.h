// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a JPEG-coded picture (DCTDecode) before poppler decodes it. The decoder sizes its
// buffers from the frame header inside the coded data (a progressive picture keeps all of
// its coefficients in memory), whatever the PDF's dictionary says: a few hundred bytes that
// declare 20000 x 20000 pixels cost gigabytes and minutes. A picture is decoded only when
// its frame header is found and its size is one that its coded bytes can really hold.
#pragma once

#include <cstddef>
#include <string>

class Stream;

namespace pdf2epub {

// Every 8 x 8 block of every component takes at least one bit of coded data.
inline constexpr long long kMaxPixelsPerCodedByte = 8 * 64;
// At most this many pixels, however long the data (a progressive decoder then holds up to
// 64M x 4 components x 2 bytes).
inline constexpr long long kMaxCodedPixels = 64LL * 1024 * 1024;

// Width and height from the frame header of JPEG bytes; false when there is none.
bool JpegFrameSize(const std::string& bytes, int& width, int& height);

// Whether the picture of JPEG bytes (`total` bytes in all, of which `bytes` is the start)
// may be decoded.
bool JpegWithinBounds(const std::string& bytes, size_t total);

// The same for a DCTDecode stream, reading its coded bytes (and leaving it to be reset);
// `rows` becomes the height its frame header gives (the decoder delivers no more rows). Any
// other stream passes, with `rows` unchanged.
bool CodedImageWithinBounds(Stream* str, int& rows);

}  // namespace pdf2epub
