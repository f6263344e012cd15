// SPDX-License-Identifier: GPL-3.0-or-later
// The blocks of a page and of an EPUB as a reader sees them: what each kind counts, and
// which of the page's line breaks the EPUB keeps.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>

#include <string>

#include "bookcheck/BlockCounts.h"
#include "bookcheck/XmlHelpers.h"

namespace {

// Both sides of a comparison go through the same HTML parser, so a row can be a bare fragment with
// unclosed tags; recovery mode builds a tree from it and the parser's messages are silenced.
BlockCounts Count(const std::string& html, bookcheck::LineBreakSource breaks) {
    // The encoding is given outright because the fragments declare none, and the row with the
    // no-break space depends on C2 A0 being read as one character.
    bookcheck::XmlDocPtr doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                            HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    BlockCounts counts;
    bookcheck::CountBlocks(xmlDocGetRootElement(doc.get()), counts, breaks);
    return counts;
}

// One row of the table: a page, the EPUB markup made from it, and the two figures expected for a
// single kind of block. Other kinds that differ in the same row are not checked.
struct Case {
    const char* name;
    std::string page;
    std::string epub;
    BlockKind kind;
    int64_t book;
    int64_t kept;
};

// Each row is counted twice, once as the book's page and once as the EPUB, and the two counts are
// compared.
TEST(BlockCounts, CountsWhatAReaderSeesAndMatchesLineBreaksByPlace) {
    // The no-break space row splits its literal after \xA0 because a hex escape takes in every hex
    // digit that follows, and the "a" of "a.m." is one.
    const Case cases[] = {
        {"a break kept as a new paragraph", "<p>one two<br>three</p>", "<p>one two</p><p>three</p>", BLOCK_LINE_BREAK,
         1, 1},
        {"a break kept as a break", "<p>one<br/>two</p>", "<p>one<br/>two</p>", BLOCK_LINE_BREAK, 1, 1},
        {"a break lost", "<p>one<br>two</p>", "<p>one two</p>", BLOCK_LINE_BREAK, 1, 0},
        {"a break elsewhere is not this one", "<p>one<br>two three</p>", "<p>one two</p><p>three</p>", BLOCK_LINE_BREAK,
         1, 0},
        {"a run of breaks is one", "<p>one<br><br> <br>two</p>", "<p>one</p><p>two</p>", BLOCK_LINE_BREAK, 1, 1},
        {"breaks at a block's edge count once", "<p>one<br></p><p>two</p><p><br>three</p>", "<p>one two three</p>",
         BLOCK_LINE_BREAK, 2, 0},
        {"a no-break space is a space",
         "<p>12:00\xC2\xA0"
         "a.m.<br>You</p>",
         "<p>12:00 a.m.</p><p>You</p>", BLOCK_LINE_BREAK, 1, 1},
        {"a break across an inline element", "<p><i>A sick</i><br><b>heart</b></p>", "<p>A sick</p><p>heart</p>",
         BLOCK_LINE_BREAK, 1, 1},
        {"empty cells count", "<table><tr><td></td><td>x</td></tr><tr><th></th><td>y</td></tr></table>",
         "<table><tr><td>x</td></tr><tr><td>y</td></tr></table>", BLOCK_CELL, 4, 2},
        {"a quote indenting a quote is one", "<blockquote><blockquote><p>q</p></blockquote></blockquote>",
         "<blockquote><p>q</p></blockquote>", BLOCK_QUOTE, 1, 1},
        {"quotations joined keep their paragraphs", "<blockquote>a</blockquote><blockquote><p>b</p></blockquote>",
         "<blockquote><p>a</p><p>b</p></blockquote>", BLOCK_QUOTE, 2, 2},
        {"a quotation lost", "<p>x</p><blockquote><p>a</p><p>b<br>c</p></blockquote>", "<p>x</p><p>a</p><p>b c</p>",
         BLOCK_QUOTE, 2, 0},
        {"empty paragraphs show nothing", "<p> </p><p>x</p><p><img src=\"a.png\"/></p>", "<p>x</p>", BLOCK_PARAGRAPH, 2,
         1},
        {"headings by level", "<h1>A</h1><h2>B</h2><h2>C</h2>", "<h1>A</h1><h2>B</h2><h3>C</h3>", BLOCK_HEADING_2, 2,
         1},
        {"rules even though empty", "<p>a</p><hr/><p>b</p><hr>", "<p>a</p><hr/><p>b</p>", BLOCK_RULE, 2, 1},
        {"what the head holds is no block", "<html><head><title><p>t</p></title></head><body><li>i</li></body></html>",
         "<li>i</li>", BLOCK_LIST_ITEM, 1, 1},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; the checks below are EXPECT, so the remaining rows
        // still run.
        SCOPED_TRACE(c.name);
        const BlockCounts page = Count(c.page, bookcheck::LineBreakSource::LineBreaks);
        // The two sides are read differently: in the first row the EPUB has no br at all, yet the
        // end of its first paragraph falls where the page breaks the line, so the break counts as
        // kept.
        const BlockCounts epub = Count(c.epub, bookcheck::LineBreakSource::AnyLineEnd);
        bool found = false;
        for (const BlockLoss& loss : CompareBlocks(page, epub)) {
            // The row of the lost quotation also loses a line break, which is passed over here
            // because its kind is BLOCK_QUOTE.
            if (loss.kind != c.kind) continue;
            found = true;
            EXPECT_EQ(loss.nBook, c.book);
            EXPECT_EQ(loss.nKept, c.kept);
        }
        // Without this a kind absent from the result would pass, as neither figure would have been
        // compared. Rows with nothing lost, such as 1 and 1, need their entry too.
        EXPECT_TRUE(found);
    }
}

// A tree nested far deeper than the parser would build one still counts, without running out
// of stack: the tree is built by hand.
TEST(BlockCounts, DeepNestingCostsNoStack) {
    bookcheck::XmlDocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* node = xmlNewNode(nullptr, BAD_CAST "body");
    // The root is attached before the tree grows, so the whole tree belongs to the document.
    xmlDocSetRootElement(doc.get(), node);
    // xmlNewChild returns the new element, so each round goes one level deeper, down to 200000
    // nested quotes. A walk that called itself for each level would need as many stack frames.
    for (int i = 0; i < 200000; ++i) node = xmlNewChild(node, nullptr, BAD_CAST "blockquote", nullptr);
    xmlNode* p = xmlNewChild(node, nullptr, BAD_CAST "p", BAD_CAST "deep");
    xmlNewChild(p, nullptr, BAD_CAST "br", nullptr);
    // The break needs text on both sides to lie between two lines, so "down" is added after the br
    // as a text node of its own; xmlNewChild would have made another element.
    xmlAddChild(p, xmlNewText(BAD_CAST "down"));
    BlockCounts counts;
    bookcheck::CountBlocks(xmlDocGetRootElement(doc.get()), counts, bookcheck::LineBreakSource::LineBreaks);
    EXPECT_EQ(counts.count[BLOCK_PARAGRAPH], 1);
    EXPECT_EQ(counts.count[BLOCK_LINE_BREAK], 1);
    EXPECT_EQ(counts.count[BLOCK_QUOTE], 1);  // only the innermost holds the text
}

}  // namespace
