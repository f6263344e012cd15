// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 sequence checks, encoding and repair.
#include "stdutil/Utf8.h"

namespace {

// The meaning of bytes 0x80 to 0x9F in Windows-1252; the other bytes are Latin-1.
char32_t Windows1252(unsigned char byte) {
    static constexpr char32_t kHigh[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                           0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // Byte 0x85 is entry 5 and gives U+2026; 0xE9 lies outside the table and stands for itself,
    // U+00E9.
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char32_t(byte);
}

// text with its valid sequences kept and each other byte replaced by what byteMeaning makes of it.
template <typename ByteMeaning>
std::string Repaired(std::string_view text, ByteMeaning byteMeaning) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        // A failure costs one byte and the scan resumes at the next, so a good character right
        // after a broken one survives: E2 82 41 gives two replacements and then "A".
        if (length == 0) {
            AppendUtf8(out, byteMeaning(static_cast<unsigned char>(text[pos])));
            ++pos;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}

}  // namespace

// Takes the length from the lead byte, gathers the payload bits, then checks the value. cp is
// written only on success, so after a result of 0 it still holds what the caller put there.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp) {
    if (pos >= text.size()) return 0;
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    // The shifts test for the leading bits 110, 1110 and 11110. A continuation byte (10xxxxxx)
    // matches none of them and gets length 0.
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xe  ? 3
                          : (lead >> 3) == 0x1e ? 4
                                                : 0;
    if (length == 0 || pos + length > text.size()) return 0;
    // The mask strips the length bits from the lead: 0x1f for two bytes, 0x0f for three, 0x07 for
    // four. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    char32_t value = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xc0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3f);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are no characters.
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // kShortest is indexed by length and holds the smallest value that needs that many bytes: C0
    // 80 decodes to 0, below 0x80, and is refused.
    if (value < kShortest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    cp = value;
    return length;
}

size_t Utf8SequenceLength(std::string_view text, size_t pos) {
    char32_t cp = 0;
    return DecodeUtf8(text, pos, cp);
}

void AppendUtf8(std::string& out, char32_t cp) {
    // This comes before the length is chosen, so the replacement is itself encoded, as the three
    // bytes EF BF BD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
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

std::string ToValidUtf8(std::string_view text) {
    return Repaired(text, [](unsigned char) { return char32_t(0xFFFD); });
}

// Valid sequences are kept even here, so text that mixes both encodings keeps its UTF-8
// characters: C3 A9 stays as it is, while a lone E9 is turned into the same two bytes.
std::string ToValidUtf8ReadingWindows1252(std::string_view text) { return Repaired(text, Windows1252); }
