// SPDX-License-Identifier: GPL-3.0-or-later
// The link record on its own: the comparable text it keys links by, the radicals it folds
// into ideographs, and the reading of a record's text, which refuses damaged records whole.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

#include "tools/pagerecord/TextPlaces.h"
#include "tools/pagerecord/Radicals.h"

namespace {

using pagerecord::Record;

}  // namespace

TEST(LinkRecord, ComparableTextIgnoresSpacingCaseLigaturesAndAccents) {
    struct Case {
        std::string a, b;
    } cases[] = {
        {"Hello  World", "hello\nworld"},
        {"e\xEF\xAC\x81nd", "efind"},          // "fi" ligature
        {"caf\xC3\xA9", "cafe\xCC\x81"},       // composed and decomposed accent
        {"soft\xC2\xADhyphen", "softhyphen"},  // soft hyphen
        {"\xE2\xBD\xA9", "\xE7\x99\xBD"},      // a Kangxi radical and its ideograph
        {"丘⺠⻑", "丘民長"},                  // radicals of the supplement and theirs
    };
    for (const Case& c : cases) {
        std::u32string a, b;
        pagerecord::AppendComparable(c.a, a);
        pagerecord::AppendComparable(c.b, b);
        EXPECT_EQ(a, b) << c.a << " / " << c.b;
    }
    std::u32string text;
    std::vector<std::size_t> sources;
    pagerecord::AppendComparable("a b\xC3\xA9", text, &sources);
    EXPECT_EQ(sources, (std::vector<std::size_t>{0, 2, 3}));
}

namespace {

// What a character compares as by glib's tables alone: white space, format characters,
// controls and marks are dropped, the rest decomposed fully and lowered.
bool GlibSkipped(gunichar c) {
    if (g_unichar_isspace(c) || c == 0xA0 || c == 0x200B || c == 0xFEFF) return true;
    switch (g_unichar_type(c)) {
    case G_UNICODE_FORMAT:
    case G_UNICODE_CONTROL:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK: return true;
    default: return false;
    }
}

// The comparable text of `text` and the byte each of its characters comes from, by glib
// for every character (ASCII included); a broken byte compares as nothing.
std::u32string GlibComparable(std::string_view text, std::vector<std::size_t>& sources) {
    std::u32string out;
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end;) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;
            continue;
        }
        const std::size_t offset = static_cast<std::size_t>(p - begin);
        p = g_utf8_next_char(p);
        if (GlibSkipped(c)) continue;
        gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
        const gsize n =
            g_unichar_fully_decompose(pagerecord::UnifiedIdeograph(c), TRUE, parts, G_UNICHAR_MAX_DECOMPOSITION_LENGTH);
        for (gsize i = 0; i < n; ++i) {
            if (GlibSkipped(parts[i])) continue;
            out += static_cast<char32_t>(g_unichar_tolower(parts[i]));
            sources.push_back(offset);
        }
    }
    return out;
}

}  // namespace

// ASCII is compared without glib: every ASCII character, alone and among others of every
// kind (accents composed and combining, non-BMP letters, ligatures, broken bytes, NULs),
// must compare exactly as glib's tables make it, with the same source of each character.
TEST(LinkRecord, ComparableTextOfAsciiIsGlibs) {
    for (int c = 0; c < 0x80; ++c) {
        const std::string one(1, static_cast<char>(c));
        std::u32string fast, slow;
        std::vector<std::size_t> fastSources, slowSources;
        pagerecord::AppendComparable(one, fast, &fastSources);
        slow = GlibComparable(one, slowSources);
        EXPECT_TRUE(fast == slow) << "character " << c;
        EXPECT_EQ(fastSources, slowSources) << "character " << c;
    }
    using namespace std::string_literals;
    const std::string cases[] = {
        "Zebra\xCC\x81 caf\xC3\xA9!",  // combining acute after ASCII; a composed accent
        "A\xCC\x8A\xCC\xA3z",          // two combining marks on an ASCII letter
        "\xF0\x9D\x90\x80"
        "BC\xF0\x9D\x90\x9A",                            // mathematical bold A and a (non-BMP) between ASCII
        "x\xF0\x9F\x98\x80Y",                            // a non-BMP symbol that stays as it is
        "\xEF\xAC\x81X\xEF\xAC\x82",                     // ligatures fi and fl
        "\xC2\xA0x\xE2\x80\x8By\xEF\xBB\xBFz\xC2\xADQ",  // no-break space, zero widths, soft hyphen
        "\xC4\xB0I\xC4\xB1i",                            // dotted and dotless I beside ASCII ones
        "a\xFF\xC3"
        "b\x80"
        "c",                             // broken bytes
        "\x01\x1F\x7F\t\v\f\r\n ~{|}"s,  // controls, spaces, the last printable ones
        "a\0b\0\xC3\xA9"s,               // NULs inside the text
        "\xE2\xBD\xA9MIX\xE2\xBA\xA0",   // radicals beside ASCII
    };
    for (const std::string& text : cases) {
        std::u32string fast, slow;
        std::vector<std::size_t> fastSources, slowSources;
        pagerecord::AppendComparable(text, fast, &fastSources);
        slow = GlibComparable(text, slowSources);
        EXPECT_TRUE(fast == slow) << text;
        EXPECT_EQ(fastSources, slowSources) << text;
    }
    // A few by hand, so that the reference above is itself held to something.
    std::u32string text;
    std::vector<std::size_t> sources;
    pagerecord::AppendComparable("A\xCC\x81 \xF0\x9D\x90\x80x\xEF\xAC\x81", text, &sources);
    EXPECT_TRUE(text == U"aaxfi");
    EXPECT_EQ(sources, (std::vector<std::size_t>{0, 4, 8, 9, 9}));
}

// Every radical of both radical blocks that Unicode gives an equivalent for (all but U+2E80,
// a repeat mark) becomes a unified ideograph; other characters stay as they are.
TEST(Radicals, EveryRadicalBecomesAnIdeograph) {
    int radicals = 0;
    for (char32_t c = 0x2E80; c <= 0x2FDF; ++c) {
        if (!g_unichar_isdefined(c)) continue;
        ++radicals;
        const char32_t ideograph = pagerecord::UnifiedIdeograph(c);
        if (c == 0x2E80) {
            EXPECT_TRUE(ideograph == c);
            continue;
        }
        EXPECT_TRUE((ideograph >= 0x3400 && ideograph <= 0x9FFF) || ideograph >= 0x20000)
            << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(radicals, 115 + 214);  // the supplement's assigned characters and the 214 Kangxi radicals
    EXPECT_TRUE(pagerecord::UnifiedIdeograph(0x2EA0) == U'民');
    EXPECT_TRUE(pagerecord::UnifiedIdeograph(0x2ED1) == U'長');
    EXPECT_TRUE(pagerecord::UnifiedIdeograph(0x2F69) == U'白');
    for (char32_t other : {U'a', U'民', char32_t(0x2E7F), char32_t(0x2FE0), char32_t(0x2E9A)})
        EXPECT_TRUE(pagerecord::UnifiedIdeograph(other) == other) << static_cast<unsigned>(other);
}

// Each entry is checked against the text it claims to describe: "abcdefghij" has 10 places.
TEST(LinkRecord, RefusesEntriesTheTextCannotHold) {
    const std::string head = "tomewright-links 3 10\n";
    const std::string target = "T 5 fghij\n";
    Record r;
    ASSERT_TRUE(
        pagerecord::Parse(head + target + "L 0 2 0 0 ab\nL 2 3 0 2 abcde\nB 0 h2 abcdefghij\nB 9 o9 j\n", 10, r));
    EXPECT_EQ(r.links[1].key.size(), 5u);
    ASSERT_EQ(r.blockStarts.size(), 2u);
    EXPECT_TRUE(r.blockStarts[0].kind == pagerecord::BlockKind::Heading && r.blockStarts[0].level == 2);
    EXPECT_TRUE(r.blockStarts[1].kind == pagerecord::BlockKind::ListItem && r.blockStarts[1].level == 9 &&
                r.blockStarts[1].ordered);
    // Cells: the first of a table, the first of a row, any other; older records have only the last.
    ASSERT_TRUE(pagerecord::Parse(head + "B 0 t abcdefghij\nB 3 c defghij\nB 6 n ghij\nB 8 c ij\n", 10, r));
    std::string cells;
    for (const auto& b : r.blockStarts)
        cells += b.kind != pagerecord::BlockKind::Cell ? '?' : b.tableStart ? 'T' : b.rowStart ? 'R' : 'C';
    EXPECT_EQ(cells, "TCRC");
    // Places no link reaches, where the book's contents lead, are targets too.
    ASSERT_TRUE(pagerecord::Parse(head + target + target + target + "L 0 2 0 0 ab\n", 10, r));
    EXPECT_EQ(r.targets.size(), 3u);
    // The format before kinds is read as it was: its blocks are of no known kind.
    ASSERT_TRUE(pagerecord::Parse("tomewright-links 2 10\nB 0 abcdefghij\nB 9 j\n", 10, r));
    EXPECT_TRUE(r.blockStarts.size() == 2 && r.blockStarts[1].kind == pagerecord::BlockKind::Unknown);
    const std::string damaged[] = {
        "",
        "something else\n",
        "tomewright-links 1\n",
        "tomewright-links 2 10",          // no end of line
        head + target + "L 0 2 0 0 ab",   // cut in its last line
        head + target + "L 0 1 5 0 a\n",  // a link to no target
        head + "T x key\n",
        head + "Q 1 key\n",
        head + "T 5 fghij",
        head + "T 10 x\n",  // a target past the end
        head + "T 5 fghi\n",
        head + "T 5 fghijk\n",  // keys of the wrong length
        head + "T 5 \n",
        head + target + "L 0 18446744073709551615 0 0 ab\n",               // a length that wraps
        head + target + "L 9 2 0 9 abcdefghij\n",                          // a length past the end
        head + target + "L 0 0 0 0 ab\n",                                  // a link without text
        head + target + "L 0 99999999999999999999999 0 0 ab\n",            // a number too large
        head + target + "L 1 2 0 0 bc\n",                                  // a prefix that is not its place's
        head + target + "L 2 3 0 2 abcde\nL 0 2 0 0 ab\n",                 // out of order
        head + target + "L 0 3 0 0 abc\nL 2 3 0 2 abcde\n",                // inside the link before it
        head + "L 0 2 0 0 ab\n" + target,                                  // a target after the links
        head + "T 6 ghij\n" + target + "L 0 2 0 0 ab\nL 2 3 0 2 abcde\n",  // targets out of order
        "tomewright-links 2 11\n" + target,                                // longer than allowed
        head + "B 10 p x\n",
        head + "B 5 p fghi\n",  // past the end, a short key
        head + "B 5 p fghij\nB 5 p fghij\n",
        head + "B 6 p ghij\nB 5 p fghij\n",  // a place twice, out of order
        head + "B 5 fghij\n",
        head + "B 5 x fghij\n",
        head + "B 5 h7 fghij\n",  // kinds missing, unknown, past the cap
        head + "B 5 h0 fghij\n",
        head + "B 5 o10 fghij\n",
        head + "B 5 u0 fghij\n",
        head + "B 5 hx fghij\n",
        head + "B 5 p\n",
        head + "B 5  fghij\n",
        "tomewright-links 2 10\nB 5 p fghij\n",  // a kind in the format without kinds
        "tomewright-links 2 10\nB 5 t fghij\n",
        head + "B 5 t1 fghij\n",  // cell words are single letters
        head + "B 5 nt fghij\n",
        head + "B 5 T fghij\n",
        std::string("tomewright-links 3 10\n") + std::string(pagerecord::kMaxRecordBytes, 'T'),
    };
    for (const std::string& data : damaged) {
        EXPECT_FALSE(pagerecord::Parse(data, 10, r)) << data.substr(0, 200);
        EXPECT_TRUE(r.targets.empty() && r.links.empty()) << data.substr(0, 200);
    }
}
