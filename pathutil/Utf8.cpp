// UTF-8 sequence checks.
#include "pathutil/Utf8.h"

// The lead byte fixes the length, the following bytes must all be continuation bytes, and the
// decoded value must then be a character that needs that many bytes.
size_t Utf8SequenceLength(const std::string& text, size_t pos)
{
    if (pos >= text.size())
        return 0;
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    // The high bits decide: 0xC3 >> 5 is 6, so two bytes. A continuation byte such as 0x82 matches
    // no pattern and gives 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || pos + length > text.size())
        return 0;
    // Drops the length bits of the lead: the mask is 0x1f, 0x0f or 0x07 for two, three or four
    // bytes.
    char32_t cp = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3f);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are no characters.
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused.
    if (cp < kShortest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // Replaced before the size is chosen, so the branches below meet only encodable values.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string ToValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) {
            AppendUtf8(out, 0xFFFD);
            // Only one byte is skipped, so a valid sequence right after a bad byte is still found.
            // A cut-off E2 82 at the end gives two U+FFFD.
            ++pos;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}
