// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8 for text that came from outside (file names, tool output, book titles, a book's own
// markup): a strict check of one sequence, encoding one code point, and two repairs.
#include <cstddef>
#include <string>
#include <string_view>

// Length of the valid UTF-8 sequence that starts at text[pos] (1 to 4), or 0 when the bytes
// there are not one: a stray continuation byte, a bad lead byte, a cut-off sequence, an
// overlong form, a UTF-16 surrogate or a value past U+10FFFF. `cp` gets the code point.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp);
size_t Utf8SequenceLength(std::string_view text, size_t pos);

// Appends code point cp encoded as UTF-8 (U+FFFD for a surrogate or a value past U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// text with each byte that begins no valid sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view text);
// text with each byte that begins no valid sequence read as Windows-1252, the 8-bit encoding
// of old books and documents (its five unassigned bytes become U+FFFD).
std::string ToValidUtf8ReadingWindows1252(std::string_view text);
