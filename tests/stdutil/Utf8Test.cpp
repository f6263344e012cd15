// SPDX-License-Identifier: GPL-3.0-or-later
// The strict UTF-8 check and the two repairs: every valid character kept as it is, every byte
// that begins no character read as U+FFFD or as Windows-1252.
#include <gtest/gtest.h>

#include <string>

#include "stdutil/Utf8.h"

namespace {

struct SequenceCase {
    std::string bytes;
    size_t length;       // of the sequence at the start, 0 when it is none
    std::string asFffd;  // ToValidUtf8
    std::string as1252;  // ToValidUtf8ReadingWindows1252
};

const std::string kFffd = "\xEF\xBF\xBD";

const SequenceCase kSequenceCases[] = {
    {"A", 1, "A", "A"},
    {"\xC2\x80", 2, "\xC2\x80", "\xC2\x80"},                          // U+0080, the first of two bytes
    {"\xDF\xBF", 2, "\xDF\xBF", "\xDF\xBF"},                          // U+07FF
    {"\xE0\xA0\x80", 3, "\xE0\xA0\x80", "\xE0\xA0\x80"},              // U+0800
    {"\xEF\xBF\xBF", 3, "\xEF\xBF\xBF", "\xEF\xBF\xBF"},              // U+FFFF
    {"\xF0\x90\x80\x80", 4, "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},  // U+10000
    {"\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last
    // Overlong forms: a character spelt with more bytes than it needs.
    {"\xC0\xAF", 0, kFffd + kFffd, "\xC3\x80\xC2\xAF"},
    {"\xC1\xBF", 0, kFffd + kFffd, "\xC3\x81\xC2\xBF"},
    {"\xE0\x9F\xBF", 0, kFffd + kFffd + kFffd, "\xC3\xA0\xC5\xB8\xC2\xBF"},
    {"\xF0\x8F\xBF\xBF", 0, kFffd + kFffd + kFffd + kFffd, "\xC3\xB0" + kFffd + "\xC2\xBF\xC2\xBF"},
    // UTF-16 surrogates.
    {"\xED\xA0\x80", 0, kFffd + kFffd + kFffd, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    {"\xED\xBF\xBF", 0, kFffd + kFffd + kFffd, "\xC3\xAD\xC2\xBF\xC2\xBF"},
    // Past U+10FFFF, and lead bytes of the old five- and six-byte forms.
    {"\xF4\x90\x80\x80", 0, kFffd + kFffd + kFffd + kFffd, "\xC3\xB4" + kFffd + "\xE2\x82\xAC\xE2\x82\xAC"},
    {"\xF5\x80\x80\x80", 0, kFffd + kFffd + kFffd + kFffd, "\xC3\xB5\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    {"\xF8\x88\x80\x80\x80", 0, kFffd + kFffd + kFffd + kFffd + kFffd,
     "\xC3\xB8\xCB\x86\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    // Cut off, by the end of the text or by a byte that continues nothing.
    {"\xC3", 0, kFffd, "\xC3\x83"},
    {"\xE6\x9C", 0, kFffd + kFffd, "\xC3\xA6\xC5\x93"},
    {"\xF0\x9F\x93", 0, kFffd + kFffd + kFffd, "\xC3\xB0\xC5\xB8\xE2\x80\x9C"},
    {"\xC3 x", 0, kFffd + " x", "\xC3\x83 x"},
    {"\xE6\x9C\xC3\xA9", 0, kFffd + kFffd + "\xC3\xA9", "\xC3\xA6\xC5\x93\xC3\xA9"},
    // A stray continuation byte; Windows-1252's unassigned bytes.
    {"\x80", 0, kFffd, "\xE2\x82\xAC"},
    {"\x81\x8D\x8F\x90\x9D", 0, kFffd + kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd + kFffd},
    {"\xFF", 0, kFffd, "\xC3\xBF"},
};

TEST(Utf8, ChecksAndRepairsSequences) {
    for (const SequenceCase& c : kSequenceCases) {
        EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length) << c.bytes;
        EXPECT_EQ(ToValidUtf8(c.bytes), c.asFffd) << c.bytes;
        EXPECT_EQ(ToValidUtf8ReadingWindows1252(c.bytes), c.as1252) << c.bytes;
        // A valid sequence decodes to the code point that encodes to the same bytes.
        char32_t cp = 0;
        if (DecodeUtf8(c.bytes, 0, cp) != 0) {
            std::string again;
            AppendUtf8(again, cp);
            EXPECT_EQ(again, c.bytes.substr(0, c.length));
        }
    }
}

TEST(Utf8, AppendsCodePoints) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F4D6, "\xF0\x9F\x93\x96"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, kFffd},    // a surrogate is no character
        {0x110000, kFffd},  // nor is anything past U+10FFFF
        {0xFFFFFFFF, kFffd},
    };
    for (const auto& [cp, bytes] : cases) {
        std::string out = "x";
        AppendUtf8(out, cp);
        EXPECT_EQ(out, "x" + bytes) << static_cast<unsigned long>(cp);
    }
}

TEST(Utf8, ReadsSequencesInsideText) {
    const std::string text = "a\xC3\xA9\xE6";
    EXPECT_EQ(Utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(Utf8SequenceLength(text, 1), 2u);
    EXPECT_EQ(Utf8SequenceLength(text, 2), 0u);  // inside a sequence
    EXPECT_EQ(Utf8SequenceLength(text, 3), 0u);  // cut off by the end
    EXPECT_EQ(Utf8SequenceLength(text, 4), 0u);  // past the end
}

}  // namespace
