// SPDX-License-Identifier: GPL-3.0-or-later
// The link record the wrapper reads from a page, and its round trip through text.
#include <gtest/gtest.h>

#include <string>

#include "tools/pagerecord/TextPlaces.h"
#include "tools/wkhtmltopdf/PageLinks.h"

namespace {

using pagerecord::Record;

std::string Utf8(const std::u32string& s) { return pagerecord::ToUtf8(s); }

}  // namespace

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
