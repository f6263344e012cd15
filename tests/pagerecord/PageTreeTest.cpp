// SPDX-License-Identifier: GPL-3.0-or-later
// The page's tree: read from the page in one parse, written and read back unchanged, and read
// from a PDF as the untrusted input it is: trees nested without end, of millions of empty
// elements, with lengths past the record or attributes of megabytes end in a book (from the
// geometry, or from a tree cut to its bounds) or a clean failure, quickly and in little memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/EpubReader.h"
#include "tests/support/PdfFixture.h"
#include "tools/pagerecord/HtmlTree.h"
#include "tools/pagerecord/PageWalk.h"

namespace {

using pagerecord::AttributeName;
using pagerecord::PageTree;
using pagerecord::Tag;

// The tree as one line: elements with their attributes, text in quotes.
std::string Outline(const PageTree& tree, std::uint32_t n = 0) {
    std::string out;
    for (std::uint32_t c = tree.nodes[n].firstChild; c != PageTree::kNone; c = tree.nodes[c].next) {
        const PageTree::Node& node = tree.nodes[c];
        if (node.isText) {
            out += "\"" + std::string(tree.Text(node)) + "\"";
            continue;
        }
        out += "<" + std::string(pagerecord::TagName(node.tag));
        for (std::uint32_t a = node.begin; a < node.begin + node.length; ++a)
            out += " " + std::string(pagerecord::AttributeNameText(tree.attributes[a].name)) + "=" +
                   tree.values.substr(tree.attributes[a].begin, tree.attributes[a].length);
        out += ">" + Outline(tree, c) + "</>";
    }
    return out;
}

std::string Repeat(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

std::string Deflated(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

const std::string kHeader = "tomewright-page 1\nS 0\n\n";

}  // namespace

TEST(PageTree, KeepsEveryElementWithTheAttributesThatCarryMeaning) {
    const pagerecord::ParsedPage page = pagerecord::ParsePage(
        "<html lang=\"en\"><head><title> The  Title </title><meta name=\"Author\" content=\"A. Writer\">"
        "<style>p { text-indent: 1em }</style><script>drop()</script></head><body>"
        "<p class=\"first\" xml:lang=\"la\" style=\"color: red\" onclick=\"x()\">Arma<br>virumque</p><hr>"
        "<table><tr><th colspan=\"2\">H</th></tr><tr><td></td><td rowspan=\"3\">c</td></tr></table>"
        "<ol start=\"4\"><li value=\"9\" id=\"n9\">x</li></ol><a name=\"old\" href=\"#n9\" title=\"t\">y</a>"
        "<img src=\"a.gif\" alt=\"\"><unknown>kept text</unknown><script>no</script></body></html>");
    EXPECT_EQ(page.head.title, "The Title");
    EXPECT_EQ(page.head.author, "A. Writer");
    EXPECT_EQ(page.head.language, "en");
    EXPECT_EQ(page.tree.styleSheet, "p { text-indent: 1em }\n");
    EXPECT_EQ(Outline(page.tree),
              "<p class=first lang=la style=color: red>\"Arma\"<br></>\"virumque\"</><hr></>"
              "<table><tr><th colspan=2>\"H\"</></><tr><td></><td rowspan=3>\"c\"</></></>"
              "<ol start=4><li id=n9 value=9>\"x\"</></><a id=old href=#n9 title=t>\"y\"</>"
              "<img src=a.gif alt=></>\"kept text\"");
    // Written and read back, the tree is the same.
    PageTree again;
    const std::string record = pagerecord::SerializeTree(page.tree);
    ASSERT_TRUE(pagerecord::ParseTree(record, again));
    EXPECT_EQ(Outline(again), Outline(page.tree));
    EXPECT_EQ(pagerecord::SerializeTree(again), record);
    EXPECT_EQ(again.styleSheet, page.tree.styleSheet);
}

// The HTML parser ends an italic element where a paragraph begins inside it; the tree keeps
// the paragraphs italic, as the page meant them, and nothing after them.
TEST(PageTree, AnItalicAroundParagraphsStaysAroundTheirText) {
    const pagerecord::ParsedPage page = pagerecord::ParsePage(
        "<body><div><i class=\"s\">\n<p>Hunsford</p>\n<p>15th</p>\n</i></div><p>plain</p><i> </i>and<p>not</p></body>");
    EXPECT_EQ(Outline(page.tree),
              "<div><i class=s>\"\n\"</><p><i class=s>\"Hunsford\"</></>\"\n\"<p><i class=s>\"15th\"</></>"
              "\"\n\"</><p>\"plain\"</><i>\" \"</>\"and\"<p>\"not\"</>");
}

// Each text node's place in the page's comparable text, as the renderer draws it (a numbered
// list's numbers included).
TEST(PageTree, TextNodesHaveTheirPlacesInTheComparableText) {
    const pagerecord::ParsedPage page =
        pagerecord::ParsePage("<body><p>Ab C</p><ol><li>de</li><li>f</li></ol><p>G\xC2\xADh</p></body>");
    const pagerecord::PageWalk walk = pagerecord::WalkPage(page.tree);
    EXPECT_EQ(pagerecord::ToUtf8(walk.text), "abc1.de2.fgh");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    for (std::uint32_t n = 1; n < page.tree.nodes.size(); ++n)
        if (page.tree.nodes[n].isText) places.emplace_back(walk.start[n], walk.end[n]);
    EXPECT_EQ(places, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}, {5, 7}, {9, 10}, {10, 12}}));
}

TEST(PageTree, RefusesRecordsThatBreakTheFormat) {
    const struct {
        const char* what;
        std::string record;
        bool read;
    } cases[] = {
        {"a sound record", kHeader + "< p\n= class 1\nc\nT 2\nab\n>\n", true},
        {"an empty tree", kHeader, true},
        {"another header", "tomewright-page 2\nS 0\n\n", false},
        {"a text length past the record", kHeader + "T 99999\nabc\n", false},
        {"a length that does not fit any number", kHeader + "T 99999999999999999999999\nabc\n", false},
        {"a length one short", kHeader + "T 4\nabc\n", false},
        {"text that is not UTF-8", kHeader + "T 2\n\xC3\x28\n", false},
        {"a tag outside the set", kHeader + "< script\n>\n", false},
        {"the body as an element", kHeader + "< body\n>\n", false},
        {"an attribute outside the set", kHeader + "< p\n= onclick 1\nx\n>\n", false},
        {"an attribute after text", kHeader + "< p\nT 1\nx\n= id 1\nx\n>\n", false},
        {"an attribute twice", kHeader + "< p\n= id 1\nx\n= id 1\ny\n>\n", false},
        {"an attribute of megabytes", kHeader + "< p\n= style 4000000\n" + std::string(4000000, 'a') + "\n>\n", false},
        {"content in a void element", kHeader + "< br\nT 1\nx\n>\n", false},
        {"more closes than opens", kHeader + "< p\n>\n>\n", false},
        {"an item of no kind", kHeader + "X 1\nx\n", false},
        {"a second style sheet", kHeader + "S 1\nx\n", false},
        {"unclosed elements at the end", kHeader + "< div\n< p\nT 1\nx\n", true},
    };
    for (const auto& c : cases) {
        PageTree tree;
        EXPECT_EQ(pagerecord::ParseTree(c.record, tree), c.read) << c.what;
        if (!c.read) {
            EXPECT_EQ(tree.nodes.size(), 1u) << c.what;  // nothing half read is kept
        }
    }
    // Nesting past the limit keeps its text in the deepest element kept.
    PageTree deep;
    ASSERT_TRUE(pagerecord::ParseTree(kHeader + Repeat("< div\n", 100000) + "T 4\ndeep\n", deep));
    EXPECT_EQ(deep.nodes.size(), pagerecord::kMaxDepth + 2);
    EXPECT_EQ(deep.text, "deep");
    // More elements than a tree may hold: refused as a whole.
    PageTree many;
    EXPECT_FALSE(pagerecord::ParseTree(kHeader + Repeat("< br\n>\n", pagerecord::kMaxNodes + 1), many));
}

TEST(PageTreeInPdf, HostileTreesEndQuicklyInLittleMemory) {
    const std::string text = "Tea was mentioned here and there";
    const struct {
        const char* what;
        std::string data;
        bool compressed;
    } cases[] = {
        {"a sound tree", kHeader + "< p\n= class 1\nc\nT " + std::to_string(text.size()) + "\n" + text + "\n>\n",
         false},
        {"nesting a million deep", kHeader + Repeat("< div\n", 1'000'000) + "T 3\ntea\n", true},
        {"three million empty elements", kHeader + Repeat("< td\n>\n", 3'000'000), true},
        {"a million empty cells and line breaks under the bound",
         kHeader + "< table\n< tr\n" + Repeat("< td\n>\n< br\n>\n", 900'000) + ">\n>\n", true},
        {"a text range past the text", kHeader + "T 123456789\nTea\n", false},
        {"an attribute of 12 megabytes", kHeader + "< p\n= title 12000000\n" + std::string(12'000'000, 't') + "\n>\n",
         true},
        {"a style sheet of megabytes", "tomewright-page 1\nS 3000000\n" + std::string(3'000'000, '{') + "\n", true},
        {"text far longer than the page", kHeader + "T 40000000\n" + std::string(40'000'000, 'a') + "\n", true},
    };
    for (const auto& c : cases) {
        support::TempDir dir;
        support::WriteFile(dir / "in.pdf", fixture::PdfWithEmbeddedFile(text, pagerecord::kTreeEmbeddedName,
                                                                        c.compressed ? "/Filter /FlateDecode" : "",
                                                                        c.compressed ? Deflated(c.data) : c.data));
        const support::RunResult r = support::RunMeasured(
            support::WithMemoryLimit(256, {support::Pdf2EpubPath(), "-v", dir / "in.pdf", dir / "out.epub"}),
            dir / "figures");
        std::printf("%-52s exit %d, %.2f s, peak %ld MB\n", c.what, r.exitCode, r.seconds, r.peakKb / 1024);
        EXPECT_FALSE(support::SanitizerReported(r.output)) << c.what << ": " << r.output;
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << c.what << ": " << r.output;
        if (!support::kAddressSanitizer) {
            EXPECT_LT(r.seconds, 5.0) << c.what;
            EXPECT_LT(r.peakKb, 256 * 1024) << c.what;
        }
        if (r.exitCode != 0) continue;
        // Whatever the tree, the book holds the PDF's text.
        EXPECT_NE(support::Epub(dir / "out.epub").SpineText().find("here and there"), std::string::npos) << c.what;
    }
}

// A page whose text repeats one letter, where every key is found at every place: through
// the real wrapper (which writes the page's tree) and Pdf2Epub, the book is rebuilt quickly
// with every letter.
TEST(PageTreeInPdf, ATreeOverATextOfOneLetterEndsQuickly) {
    const std::string tools = PDF2EPUB_TOOL_DIR;
    if (!std::filesystem::exists(tools + "/wkhtmltopdf")) GTEST_SKIP() << "the wkhtmltopdf wrapper is not built";
    support::TempDir dir;
    std::string body;
    for (int p = 0; p < 600; ++p) body += "<p>" + std::string(50, 'a') + "</p>";
    support::WriteFile(dir / "page.html",
                       "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>A</title></head><body>" +
                           body + "</body></html>\n");
    const auto render = support::RunProgram(
        {tools + "/wkhtmltopdf", "--page-width", "148", "--page-height", "210", dir / "page.html", dir / "page.pdf"});
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const support::RunResult r = support::RunMeasured(
        support::WithMemoryLimit(256, {support::Pdf2EpubPath(), "-v", dir / "page.pdf", dir / "out.epub"}),
        dir / "figures");
    std::printf("30,000 letters a in 600 paragraphs: exit %d, %.2f s, peak %ld MB\n", r.exitCode, r.seconds,
                r.peakKb / 1024);
    EXPECT_FALSE(support::SanitizerReported(r.output)) << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("converting from the geometry"), std::string::npos) << r.output;
    if (!support::kAddressSanitizer) {
        EXPECT_LT(r.seconds, 5.0);
        EXPECT_LT(r.peakKb, 256 * 1024);
    }
    const std::string text = support::Epub(dir / "out.epub").SpineText();
    EXPECT_EQ(support::Occurrences(text, "<p>" + std::string(50, 'a') + "</p>"), 600);
}

// The record's style sheet is the book's own: where the page names it ("book-style"), the
// renderer's rules beside it stay out, even when the book's sheet is empty; a page that names
// none gives all of its sheets.
TEST(PageTree, StyleSheetIsTheBooksOwnWhereThePageNamesIt) {
    const struct {
        const char* head;
        const char* expected;
    } cases[] = {
        {"<style>p { margin: 0 }</style><style id=\"book-style\" media=\"not all\">.sc { font-variant: small-caps }"
         "</style><style>.sc { color: red }</style><style>body * { font-variant: normal !important }</style>",
         ".sc { font-variant: small-caps }"},
        {"<style>p { margin: 0 }</style><style id=\"book-style\" media=\"not all\"></style>"
         "<style>body { font-size: 12pt !important }</style>",
         ""},
        {"<style>p { margin: 0 }</style><style>.a { color: red }</style>", "p { margin: 0 }\n.a { color: red }\n"},
    };
    for (const auto& c : cases) {
        const pagerecord::ParsedPage page =
            pagerecord::ParsePage(std::string("<html><head>") + c.head + "</head><body><p>x</p></body></html>");
        EXPECT_EQ(page.tree.styleSheet, c.expected) << c.head;
    }
}
