#pragma once
// UTF-8 helpers for text that came from outside (file names, tool output, book titles).
#include <cstddef>
#include <string>

// Length of the valid UTF-8 sequence that starts at text[pos] (1 to 4), or 0 when the bytes
// there are not one (a stray continuation byte, a bad lead byte, a cut-off sequence).
size_t Utf8SequenceLength(const std::string& text, size_t pos);
