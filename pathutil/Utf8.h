#pragma once
// UTF-8 helpers for text that came from outside (file names, tool output, book titles).
#include <cstddef>
#include <string>

// Length of the valid UTF-8 sequence that starts at text[pos] (1 to 4), or 0 when the bytes
// there are not one (a stray continuation byte, a bad lead byte, a cut-off sequence).
size_t Utf8SequenceLength(const std::string& text, size_t pos);

// Appends code point cp encoded as UTF-8 (U+FFFD for a value that is no character).
void AppendUtf8(std::string& out, char32_t cp);

// text with each byte that begins no valid sequence replaced by U+FFFD.
std::string ToValidUtf8(const std::string& text);
