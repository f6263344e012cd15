// The link record: what the wrapper reads from a page, and its round trip through text.
#include <gtest/gtest.h>

#include <glib.h>

#include "tools/pagerecord/LinkRecord.h"
#include "tools/pagerecord/Radicals.h"
#include "tools/wkhtmltopdf/PageLinks.h"

namespace {

using pagerecord::Record;

std::string Utf8(const std::u32string& s) { return pagerecord::ToUtf8(s); }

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

TEST(PageLinks, RecordsLinksWithTextAndTheirTargets) {
    const Record record = wrapper::ReadPageLinks(
        "<html><head><title>Not text</title></head><body>"
        "<p>Tea was mentioned.<sup><a id=\"ref\"></a><a href=\"#note\">1</a></sup> More.</p>"
        "<p>See <a href=\"#nowhere\">a missing place</a>, <a href=\"#note\"><img src=\"x.jpg\"></a> and "
        "<a href=\"https://example.org/\">the web</a>.</p>"
        "<ol start=\"3\"><li id=\"note\">Kransel, 1902. <a href=\"#ref\">back</a></li></ol></body></html>");
    // Two targets, in text order; the link to a missing id, the link without text and the
    // link that leaves the page are left out.
    ASSERT_EQ(record.targets.size(), 2u);
    ASSERT_EQ(record.links.size(), 2u);
    EXPECT_EQ(Utf8(record.targets[0].key).substr(0, 6), "1more.");
    // The number the renderer draws before the item is part of the text.
    EXPECT_EQ(Utf8(record.targets[1].key), "3.kransel,1902.back");
    EXPECT_EQ(record.links[0].target, 1u);
    EXPECT_EQ(record.links[0].length, 1u);
    EXPECT_EQ(Utf8(record.links[0].key), "teawasmentioned.1");
    EXPECT_EQ(record.links[0].prefix, 16u);
    EXPECT_EQ(record.links[1].target, 0u);
    EXPECT_EQ(Utf8(record.links[1].key.substr(record.links[1].prefix)), "back");
}

// Each block, each line after a line break, and each list item (before its number) starts a
// block; an element without text starts none of its own.
TEST(PageLinks, RecordsWhereBlocksStart) {
    const Record record = wrapper::ReadPageLinks(
        "<body><h1>Poem</h1><div><p>One line,<br>another.</p></div><p></p><ol><li>First</li><li><p>Second</p></li></ol>"
        "<blockquote>Quoted</blockquote>tail</body>");
    std::vector<std::string> starts;
    for (const auto& b : record.blockStarts) starts.push_back(Utf8(b.key).substr(0, 6));
    EXPECT_EQ(starts, (std::vector<std::string>{"poemon", "onelin", "anothe", "1.firs", "2.seco", "quoted", "tail"}));
}

// Each block start says what kind of block begins there, in the record's own words.
TEST(PageLinks, RecordsWhatKindOfBlockStarts) {
    const Record record = wrapper::ReadPageLinks(
        "<body><div><h1>Book</h1></div><h3>Part</h3><h2>IV<br>Tea</h2><p>Plain</p>"
        "<ul><li><p>Bullet</p><p>More</p><ol><li>Inner</li></ol></li></ul>"
        "<p>Roses red,<br/>violets blue.</p><p>Second,<br>stanza.</p>"
        "<blockquote><p>Quoted</p><p>Again</p></blockquote><p>Out</p><pre>int x;<br/>int y;</pre>"
        "<table><tr><td>Cell</td></tr></table>tail</body>");
    std::vector<std::string> kinds;
    const std::string text = pagerecord::Serialize(record);
    for (std::size_t at = text.find("\nB "); at != std::string::npos; at = text.find("\nB ", at + 1)) {
        const std::size_t kind = text.find(' ', at + 3) + 1;
        kinds.push_back(text.substr(kind, text.find(' ', kind) - kind) + ":" +
                        text.substr(text.find(' ', kind) + 1, 4));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"h1:book", "h3:part", "h2:ivte", "p:plai", "u1:bull", "p:more",
                                               "o2:1.in", "s:rose", "v:viol", "s:seco", "v:stan", "q:quot", "q:agai",
                                               "p:outi", "r:intx", "r:inty", "t:cell", "p:tail"}));
    Record back;
    ASSERT_TRUE(pagerecord::Parse(text, record.textLength, back));
    ASSERT_EQ(back.blockStarts.size(), record.blockStarts.size());
    for (std::size_t i = 0; i < back.blockStarts.size(); ++i) {
        const auto& a = record.blockStarts[i];
        const auto& b = back.blockStarts[i];
        EXPECT_TRUE(a.pos == b.pos && a.kind == b.kind && a.level == b.level && a.ordered == b.ordered &&
                    a.stanzaStart == b.stanzaStart && a.rowStart == b.rowStart && a.tableStart == b.tableStart)
            << i;
    }
}

// A table's cells each start a block, the first with text of each row and of the table saying
// so; nothing inside a cell starts another block but the cells of a table in it, which go on
// the row; a cell without text starts none.
TEST(PageLinks, RecordsTheRowsOfTables) {
    struct Case {
        const char* html;
        std::vector<std::string> kinds;  // kind word and the start of the key of each block start
    } cases[] = {
        {"<p>Before</p><table><tr><th>A</th><th>B</th></tr><tr><td>C</td><td>D</td></tr></table><p>After</p>",
         {"p:befo", "t:abcd", "c:bcda", "n:cdaf", "c:daft", "p:afte"}},
        {"<table><tbody><tr><td><p>One</p><p>Two<br>lines</p></td><td>X</td></tr></tbody></table>", {"t:onet", "c:x"}},
        {"<table><tr><td></td><td>A</td></tr><tr><td></td><td></td></tr><tr><td>B</td></tr></table>"
         "<table><tr><td>C</td></tr></table><p>D</p>",
         {"t:abcd", "n:bcd", "t:cd", "p:d"}},
        {"<table><tr><td>Out<table><tr><td>In1</td><td>In2</td></tr></table>rest</td><td>Next</td></tr>"
         "<tr><td>Row</td></tr></table>",
         {"t:outi", "c:in1i", "c:in2r", "c:next", "n:row"}},
    };
    for (const Case& c : cases) {
        const std::string text = pagerecord::Serialize(wrapper::ReadPageLinks(std::string("<body>") + c.html));
        std::vector<std::string> kinds;
        for (std::size_t at = text.find("\nB "); at != std::string::npos; at = text.find("\nB ", at + 1)) {
            const std::size_t kind = text.find(' ', at + 3) + 1;
            const std::size_t key = text.find(' ', kind) + 1;
            kinds.push_back(text.substr(kind, key - 1 - kind) + ":" +
                            text.substr(key, std::min<std::size_t>(4, text.find('\n', key) - key)));
        }
        EXPECT_EQ(kinds, c.kinds) << c.html;
    }
}

TEST(LinkRecord, SurvivesItsTextAndRefusesDamagedOnes) {
    const Record record = wrapper::ReadPageLinks(
        "<body><h1 id=\"top\">Contents</h1><p><a href=\"#c1\">Chapter \xE6\x9C\x88</a></p>"
        "<h2 id=\"c1\">Chapter \xE6\x9C\x88</h2><p>Text. <a href=\"#top\">Up</a></p></body>");
    const std::string text = pagerecord::Serialize(record);
    Record back;
    ASSERT_TRUE(pagerecord::Parse(text, record.textLength, back));
    EXPECT_EQ(back.textLength, record.textLength);
    ASSERT_EQ(back.targets.size(), record.targets.size());
    ASSERT_EQ(back.links.size(), record.links.size());
    for (std::size_t i = 0; i < record.links.size(); ++i) {
        EXPECT_EQ(back.links[i].pos, record.links[i].pos);
        EXPECT_EQ(back.links[i].key, record.links[i].key);
        EXPECT_EQ(back.links[i].target, record.links[i].target);
    }
    // A text longer than the reader allows makes the record damaged.
    EXPECT_FALSE(pagerecord::Parse(text, record.textLength - 1, back));
    EXPECT_TRUE(back.targets.empty() && back.links.empty());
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
        head + target + "L 0 18446744073709551615 0 0 ab\n",                  // a length that wraps
        head + target + "L 9 2 0 9 abcdefghij\n",                             // a length past the end
        head + target + "L 0 0 0 0 ab\n",                                     // a link without text
        head + target + "L 0 99999999999999999999999 0 0 ab\n",               // a number too large
        head + target + "L 1 2 0 0 bc\n",                                     // a prefix that is not its place's
        head + target + "L 2 3 0 2 abcde\nL 0 2 0 0 ab\n",                    // out of order
        head + target + "L 0 3 0 0 abc\nL 2 3 0 2 abcde\n",                   // inside the link before it
        head + target + target + target + "L 0 2 0 0 ab\nL 2 3 0 2 abcde\n",  // more targets than links
        head + "L 0 2 0 0 ab\n" + target,                                     // a target after the links
        head + "T 6 ghij\n" + target + "L 0 2 0 0 ab\nL 2 3 0 2 abcde\n",     // targets out of order
        "tomewright-links 2 11\n" + target,                                   // longer than allowed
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
