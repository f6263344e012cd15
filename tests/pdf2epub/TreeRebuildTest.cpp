// SPDX-License-Identifier: GPL-3.0-or-later
// The book rebuilt from the page's tree, without the renderer: a page parsed as the wrapper
// parses it, the blocks the geometry would read from its PDF made by hand, and the chapters
// written from the two. The elements, classes and attributes are the page's; the text is the
// PDF's where the two agree; what the PDF lost and the page holds comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/support/TempDir.h"
#include "tools/pagerecord/HtmlTree.h"
#include "tools/pagerecord/PageWalk.h"
#include "tools/pdf2epub/PlaceRestorer.h"
#include "tools/pdf2epub/TreeChapters.h"

namespace {

using pdf2epub::Block;

// One block per paragraph of `text` ("\n" apart), as the geometry emits them.
pdf2epub::FlowRecorder Flow(const std::string& text) {
    pdf2epub::FlowRecorder flow;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        Block b;
        pdf2epub::TextRun run;
        run.text = text.substr(from, end - from);
        b.runs.push_back(run);
        if (!run.text.empty()) flow.Emit(std::move(b));
        from = end + 1;
    }
    return flow;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bodies of the chapters written from `body` and the PDF's `pdfText`; "" when the tree
// was not used.
std::string Rebuilt(const std::string& body, const std::string& pdfText, pdf2epub::TreeBook* out = nullptr,
                    const std::string& style = "") {
    const pagerecord::ParsedPage page =
        pagerecord::ParsePage("<html><head><style>" + style + "</style></head><body>" + body + "</body></html>");
    TempDir dir;
    pdf2epub::TreeBook book;
    std::string error;
    const pdf2epub::FlowRecorder flow = Flow(pdfText);
    if (!pdf2epub::RebuildFromTree(page.tree, flow, dir.Path(), "T", "en", book, error)) return "";
    std::string bodies;
    for (const pdf2epub::ContentFile& f : book.files) {
        const std::string x = ReadFile(f.filePath);
        const size_t b = x.find("<body>"), e = x.find("</body>");
        if (b != std::string::npos && e != std::string::npos) bodies += x.substr(b + 6, e - b - 6) + "|";
    }
    if (out) *out = book;
    return bodies;
}

}  // namespace

TEST(TreeRebuild, KeepsTheBooksElementsWithThePdfsText) {
    const struct {
        const char* what;
        std::string body, pdf;
        std::vector<std::string> expect;
    } cases[] = {
        {"a play: speaker and speech cells, line breaks, an empty speaker cell",
         "<table class=\"play\"><tr><td class=\"speaker\">BERNARDO</td><td>Who’s there?<br/>Nay, answer me.</td></tr>"
         "<tr><td class=\"speaker\"></td><td class=\"direction\">Enter Horatio.</td></tr></table>",
         "BERNARDO Who’s there?\nNay, answer me.\nEnter Horatio.",
         {"<table class=\"play\"><tr><td class=\"speaker\">BERNARDO</td>\n<td>Who’s there\\?<br/>Nay, answer "
          "me\\.</td>",
          "<tr><td class=\"speaker\"/>\n<td class=\"direction\">Enter Horatio\\.</td>"}},
        {"figures: header and empty cells, a spanning cell",
         "<table><tr><th>Year</th><th colspan=\"2\">Yield</th></tr><tr><td>1901</td><td></td><td>12</td></tr></table>",
         "Year Yield\n1901 12",
         {"<th>Year</th>\n<th colspan=\"2\">Yield</th>", "<td>1901</td>\n<td/>\n<td>12</td>"}},
        {"numbers the renderer drew before list items are left out",
         "<ol start=\"3\"><li>Water</li><li value=\"7\">Leaves</li></ol>",
         "3. Water\n7. Leaves",
         {"<ol start=\"3\"><li>Water</li>\n<li value=\"7\">Leaves</li>\n</ol>"}},
        {"a rule, an external link, a link to nowhere, a script link",
         "<p>One</p><hr class=\"scene\"/><p>See <a href=\"https://example.org/a?b=1\">the site</a>, <a "
         "href=\"#gone\">gone</a> and <a href=\"javascript:alert(1)\">this</a>.</p>",
         "One\nSee the site, gone and this.",
         {"<p>One</p>\n<hr class=\"scene\"/>",
          "See <a href=\"https://example.org/a\\?b=1\">the site</a>, gone and this\\.</p>"}},
        {"languages, a character outside the BMP the PDF lost, no-break and hair spaces",
         "<p>Han <span lang=\"zh-Hant\">\xF0\xA6\xAE\xBC字</span>\xC2\xA0"
         "end\xE2\x80\x8A"
         "here</p>",
         "Han 字 end here",
         {"<p>Han <span lang=\"zh-Hant\" xml:lang=\"zh-Hant\">\xF0\xA6\xAE\xBC字</span>\xC2\xA0"
          "end\xE2\x80\x8A"
          "here</p>"}},
        {"ruby and preformatted lines",
         "<p><ruby>漢<rt>kan</rt></ruby>字</p><pre>line one\n  line two</pre>",
         "漢kan字\nline one line two",
         {"<ruby>漢<rt>kan</rt></ruby>字", "<pre>line one\n  line two</pre>"}},
        {"the PDF's letters in the book's case (small capitals draw capitals), a ligature spelt out",
         "<p class=\"a\">the <i>Tea</i> ﬁeld</p>",
         "THE TEA field",
         {"<p class=\"a\">the <i>Tea</i> field</p>"}},
        {"one run of one style split in two elements is one element",
         "<h1><b>A</b><b>LICE</b> <b class=\"x\">IN</b><b>W</b><b id=\"k\">ONDER</b></h1>",
         "ALICE IN WONDER",
         {"<h1 id=\"h1\"><b>ALICE</b> <b class=\"x\">IN</b><b>W</b><b id=\"k\">ONDER</b></h1>"}},
        {"ids made XML names, each once, and the links to them",
         "<p id=\"1st\">A</p><p id=\"x y\">B <a href=\"#1st\">back</a></p><p id=\"x_y\">C</p>",
         "A\nB back\nC",
         {"<p id=\"id_1st\">A</p>", "<p id=\"x_y\">B <a href=\"#id_1st\">back</a></p>", "<p id=\"x_y_\">C</p>"}},
        {"blocks inside phrasing become spans; text in a list becomes an item",
         "<p><span>a <div>b</div></span></p><ul>loose<li>item</li></ul>",
         "a b\nloose\nitem",
         {"<p><span>a <span>b</span></span></p>", "<ul><li>loose</li>\\s*<li>item</li>\\s*</ul>"}},
    };
    for (const auto& c : cases) {
        const std::string xhtml = Rebuilt(c.body, c.pdf);
        EXPECT_FALSE(xhtml.empty()) << c.what;
        for (const std::string& pattern : c.expect)
            EXPECT_TRUE(std::regex_search(xhtml, std::regex(pattern))) << c.what << "\n" << pattern << "\n" << xhtml;
    }
}

TEST(TreeRebuild, ImagesKeepTheirAltTextAndTakeThePicturesDrawn) {
    const pagerecord::ParsedPage page = pagerecord::ParsePage(
        "<body><p>Before the picture</p><div class=\"pic\"><img src=\"a.gif\" alt=\"A heron\"/></div><p>After</p>"
        "<img src=\"b.gif\"/></body>");
    pdf2epub::FlowRecorder flow = Flow("Before the picture");
    Block image;
    image.kind = Block::Kind::Image;
    image.imageHref = "images/img0001.jpg";
    flow.Emit(image);
    Block after;
    after.runs.push_back({});
    after.runs.back().text = "After";
    flow.Emit(after);
    TempDir dir;
    pdf2epub::TreeBook book;
    std::string error;
    ASSERT_TRUE(pdf2epub::RebuildFromTree(page.tree, flow, dir.Path(), "T", "en", book, error)) << error;
    const std::string x = ReadFile(book.files.at(0).filePath);
    EXPECT_NE(x.find("<div class=\"pic\"><img src=\"../images/img0001.jpg\" alt=\"A heron\"/></div>"),
              std::string::npos)
        << x;
    // The second picture was not drawn: no element for a file the book does not have.
    EXPECT_EQ(x.find("b.gif"), std::string::npos) << x;
    EXPECT_EQ(std::count(x.begin(), x.end(), '<') - std::count(x.begin(), x.end(), '>'), 0);
}

TEST(TreeRebuild, ChaptersEndAtTheBooksPageBreaksNeverInsideATableOrList) {
    pdf2epub::TreeBook book;
    const std::string xhtml = Rebuilt(
        "<div class=\"chapter\"><h2>One</h2><p>a</p></div>"
        "<div class=\"chapter\"><h2>Two</h2><table><tr><td>b</td></tr><tr><td class=\"newpage\">c</td></tr>"
        "</table><p>d</p></div><p style=\"page-break-before: always\">e</p>",
        "One\na\nTwo\nb\nc\nd\ne", &book, ".chapter { page-break-before: always }");
    // Three files: the table's break waits for the end of the table and of its chapter's division.
    EXPECT_EQ(book.files.size(), 3u) << xhtml;
    EXPECT_TRUE(std::regex_search(xhtml, std::regex("<td class=\"newpage\">c</td>\\s*</tr>\\s*</table>"))) << xhtml;
    ASSERT_EQ(book.toc.size(), 2u);
    EXPECT_EQ(book.toc[0].title, "One");
    EXPECT_EQ(book.toc[1].href.substr(0, 17), "text/ch0002.xhtml");
    // The book's style sheet comes with the book, made safe.
    EXPECT_NE(book.styleSheet.find(".chapter { page-break-before: always; }"), std::string::npos) << book.styleSheet;
}

TEST(TreeRebuild, NoteNumbersStayOutOfTheContents) {
    pdf2epub::TreeBook book;
    Rebuilt("<h2>I: Laying Plans<sup><a href=\"#n1\">168</a></sup></h2><p>text</p><p id=\"n1\">168. A note.</p>",
            "I: Laying Plans168\ntext\n168. A note.", &book);
    ASSERT_EQ(book.toc.size(), 1u);
    EXPECT_EQ(book.toc[0].title, "I: Laying Plans");
}

TEST(TreeRebuild, ATreeThatDoesNotMatchThePdfIsNotUsed) {
    EXPECT_EQ(Rebuilt("<p>Something else entirely, another book's page.</p>", "The text the PDF really holds here."),
              "");
    EXPECT_EQ(Rebuilt("", "Text without a tree."), "");
}

TEST(TreeRebuild, StyleSheetsLoseWhatIsNotPlainCss) {
    const std::string css = pdf2epub::SafeStyleSheet(
        "@import url(evil.css); /* note */ p { text-indent: 1em; background: url(x.png); position: fixed }\n"
        "@font-face { font-family: X; src: url(x.ttf) } .sc { font-variant: small-caps }\n"
        "@media screen { h1 { text-align: center } } a { color: expression(alert(1)) } b { x: \"unclosed }");
    EXPECT_EQ(css,
              "p { text-indent: 1em; }\n.sc { font-variant: small-caps; }\n@media screen {\nh1 { text-align: "
              "center; }\n}\n");
    EXPECT_EQ(pdf2epub::SafeDeclarations("margin-left: 2em; text-indent: -2em; top: 0; color: red; }p{"),
              "margin-left: 2em; text-indent: -2em; color: red;");
}

// Escapes are read as a style sheet reads them: a length or a class name written with one is
// kept as written; a loading, an at-rule or a character that could end the rule is refused
// whether escaped or not, and so is an escape left unfinished.
TEST(TreeRebuild, StyleSheetsReadEscapesAsAReaderDoes) {
    const std::pair<std::string, std::string> cases[] = {
        {".a { text-indent: 1\\65 m }", ".a { text-indent: 1\\65 m; }\n"},
        {".\\31 st { color: red }", ".\\31 st { color: red; }\n"},
        {".a\\:b { font-family: \"Caf\\e9  Sans\" }", ".a\\:b { font-family: \"Caf\\e9  Sans\"; }\n"},
        {".a { background: u\\72l(x.png); color: red }", ".a { color: red; }\n"},
        {".a { background: \\75 \\72 \\6c (x.png); color: red }", ".a { color: red; }\n"},
        {".a { font-family: \\40 import; color: red }", ".a { color: red; }\n"},
        {".a { font-family: \"\\3c /style\\3e \"; color: red }", ".a { color: red; }\n"},
        {".a { font-family: \\7b x; color: red }", ".a { color: red; }\n"},
        {".a { font-family: x\\\n y; color: red }", ".a { color: red; }\n"},
        {".a { color: red\\", ""},
        {".a\\ { color: red }", ""},
        {".a\\\n { color: red }", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pdf2epub::SafeStyleSheet(in), out) << in;
}

// The matching costs work in proportion to the texts, however repetitive, and finds a stretch
// after text only one side has.
TEST(TreeRebuild, MatchingIsLinearAndFindsWhatBothHold) {
    const std::u32string letters(2'000'000, U'a');
    const std::vector<std::int32_t> same = pdf2epub::MatchTexts(letters, letters);
    EXPECT_EQ(std::count(same.begin(), same.end(), -1), 0);
    EXPECT_EQ(same.back(), 1'999'999);
    // The PDF has a list number and a running head the tree has not; the tree a character the PDF lost.
    const std::u32string tree = U"1.first item of the list\U00026BBCsecond part of the same text goes on";
    const std::u32string pdf = U"1.first item of the listpage 7second part of the same text goes on";
    const std::vector<std::int32_t> m = pdf2epub::MatchTexts(tree, pdf);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[tree.find(U'\U00026BBC')], -1);
    EXPECT_EQ(m[tree.find(U"second")], static_cast<std::int32_t>(pdf.find(U"second")));
    EXPECT_EQ(m.back(), static_cast<std::int32_t>(pdf.size() - 1));
}

namespace {

class Collect : public pdf2epub::BlockSink {
public:
    void Cover(const pdf2epub::PlacedImage&) override {}
    void Emit(Block block) override { blocks.push_back(std::move(block)); }
    std::vector<Block> blocks;
};

}  // namespace

// The record read and placed as the fuzzer does it: the record, a NUL, then blocks on lines
// of their own, runs of a block apart by tabs. The comparable text placed and the one given.
std::pair<std::string, std::string> PlacedAndGiven(const std::string& input) {
    const size_t split = input.find('\0');
    const std::string page = input.substr(split + 1);
    std::u32string comparable;
    pagerecord::AppendComparable(page, comparable);
    pagerecord::Record record;
    if (!pagerecord::Parse(input.substr(0, split), comparable.size() + 64, record)) return {};
    Collect sink;
    std::string given;
    {
        pdf2epub::PlaceRestorer placer(std::move(record), sink);
        for (size_t from = 0; from <= page.size();) {
            size_t end = page.find('\n', from);
            if (end == std::string::npos) end = page.size();
            const std::string line = page.substr(from, end - from);
            Block b;
            for (size_t r = 0; r <= line.size();) {
                size_t tab = line.find('\t', r);
                if (tab == std::string::npos) tab = line.size();
                b.runs.push_back({});
                b.runs.back().text = line.substr(r, tab - r);
                b.runs.back().bold = b.runs.size() % 2 == 0;
                given += b.runs.back().text;
                r = tab + 1;
            }
            given += '\n';
            placer.Emit(std::move(b));
            from = end + 1;
        }
        placer.Finish();
    }
    std::string placedText;
    for (const Block& b : sink.blocks) placedText += b.Text() + "\n";
    std::u32string placed, expected;
    pagerecord::AppendComparable(placedText, placed);
    pagerecord::AppendComparable(given, expected);
    return {pagerecord::ToUtf8(placed), pagerecord::ToUtf8(expected)};
}

// Blocks joined at their seam never make a character the text did not hold, nor lose one it
// held: a stray lead byte before a soft hyphen and a continuation byte that begins the next
// block; a whole character followed by stray continuation bytes (cases the fuzzer found).
TEST(RecordPlacer, JoinedBlocksMakeNoCharacterTheTextDidNotHold) {
    const std::string cases[] = {
        std::string("tomewright-links 2 1\nB 0 t\n\0t\xc2\xc2\xad\n\xbd"
                    "3",
                    35),
        std::string("tomewright-links 3 18\nB 15 c uji\n\0cktomeauji\nB 1 t-\x02links 3 1\n\0ci\nB 1 t-\nlinks 3 "
                    "18eawa.\n1\xda\xf6\xc7\x9a\x9e\x88\x9e\xd1\n1.\ts\xdfme",
                    106),
    };
    for (const std::string& input : cases) {
        const auto [placed, given] = PlacedAndGiven(input);
        EXPECT_FALSE(given.empty());
        EXPECT_EQ(placed, given);
    }
}

// Each piece a block is cut into owns only its own text: thousands of cell starts in one
// paragraph leave pieces no larger than their text.
TEST(RecordPlacer, PiecesOwnOnlyTheirOwnText) {
    std::string text;
    pagerecord::PageTree tree;
    tree.Open(pagerecord::Tag::Table);
    tree.Open(pagerecord::Tag::Tr);
    for (int i = 0; i < 3000; ++i) {
        const std::string cell = "cell" + std::to_string(i) + "word ";
        tree.Open(pagerecord::Tag::Td);
        tree.AddText(cell);
        tree.Close();
        text += cell;
    }
    tree.Close();
    tree.Close();
    pagerecord::PageWalk walk = pagerecord::WalkPage(tree);
    Collect sink;
    {
        pdf2epub::PlaceRestorer placer(std::move(walk.record), sink);
        Block b;
        b.runs.push_back({});
        b.runs.back().text = text;
        placer.Emit(std::move(b));
        placer.Finish();
    }
    ASSERT_EQ(sink.blocks.size(), 3000u);
    size_t capacity = 0, size = 0;
    for (const Block& b : sink.blocks) {
        for (const pdf2epub::TextRun& r : b.runs) {
            capacity += r.text.capacity();
            size += r.text.size();
        }
    }
    EXPECT_LT(capacity, 2 * size + 16 * sink.blocks.size());
}

// The converter walks the tree once, with the book's contents' ids as extra targets, before
// the pages are read, and rebuilds from that walk: the chapters are those of a walk of the
// tree alone, whichever ids were added and whether the walk's record was taken away.
TEST(TreeRebuild, AWalkMadeWithTheContentsTargetsRebuildsTheSameChapters) {
    const std::string body =
        "<h1 id=\"c1\">One</h1><p>First <a href=\"#n1\">1</a> paragraph.</p>"
        "<p id=\"p2\">Second paragraph with <b>bold</b> text.</p>"
        "<h1 id=\"c2\" style=\"page-break-before: always\">Two</h1><ol><li id=\"n1\">A note.</li></ol>"
        "<p>Last <a href=\"#c1\">back</a>.</p>";
    const std::string pdfText =
        "One\nFirst 1 paragraph.\nSecond paragraph with bold text.\nTwo\n1. A note.\nLast back.";
    const pagerecord::ParsedPage page = pagerecord::ParsePage("<html><body>" + body + "</body></html>");
    const pdf2epub::FlowRecorder flow = Flow(pdfText);
    auto chapters = [](const pdf2epub::TreeBook& book) {
        std::string all;
        for (const pdf2epub::ContentFile& f : book.files) all += f.href + "\n" + ReadFile(f.filePath) + "\n";
        return all;
    };
    TempDir alone;
    pdf2epub::TreeBook expected;
    std::string error;
    ASSERT_TRUE(pdf2epub::RebuildFromTree(page.tree, flow, alone.Path(), "T", "en", expected, error)) << error;
    ASSERT_GE(expected.files.size(), 2u) << "the fixture should make more than one chapter";
    const std::vector<std::vector<std::string>> extraTargets = {{}, {"c1", "c2"}, {"p2", "missing", "n1"}};
    for (const auto& ids : extraTargets) {
        SCOPED_TRACE(ids.size());
        pagerecord::PageWalk walk = pagerecord::WalkPage(page.tree, ids);
        const pagerecord::Record taken = std::move(walk.record);  // as the converter takes it
        TempDir dir;
        pdf2epub::TreeBook book;
        ASSERT_TRUE(pdf2epub::RebuildFromTree(page.tree, walk, flow, dir.Path(), "T", "en", book, error)) << error;
        std::string want = chapters(expected), got = chapters(book);
        EXPECT_EQ(got, want);
        EXPECT_EQ(book.idHref, expected.idHref);
        ASSERT_EQ(book.toc.size(), expected.toc.size());
        for (size_t i = 0; i < book.toc.size(); ++i) EXPECT_EQ(book.toc[i].href, expected.toc[i].href);
    }
}
