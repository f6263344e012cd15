// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a picture as a baseline JPEG with libjpeg-turbo, to a file or to memory.
#include <cstdint>
#include <functional>
#include <string>

// Row y of the picture as width * 3 bytes of red, green and blue, top row first: a pointer
// into the caller's own pixels, or `scratch` (width * 3 bytes) filled with the row.
using JpegRows = std::function<const uint8_t*(int y, uint8_t* scratch)>;

// Writes the width x height picture as a JPEG file of the given quality (1 to 100). False, and
// no file, when the file cannot be written.
bool WriteJpegFile(const std::string& path, int width, int height, int quality, const JpegRows& rows);

// The same picture as the bytes of a JPEG file; empty when it cannot be encoded.
std::string JpegBytes(int width, int height, int quality, const JpegRows& rows);
