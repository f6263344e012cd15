// UTF-8 sequence checks.
#include "pathutil/Utf8.h"

size_t Utf8SequenceLength(const std::string& text, size_t pos)
{
    if (pos >= text.size())
        return 0;
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || pos + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) & 0xc0) != 0x80)
            return 0;
    }
    return length;
}
