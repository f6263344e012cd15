// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of mobi2html: image sniffing, style hints, markup repair, the markup conversion
// and the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "tests/support/MobiBookWriter.h"
#include "tests/support/ToolTestSupport.h"
#include "tools/mobi2html/BookSource.h"
#include "tools/mobi2html/ImageCatalog.h"
#include "tools/mobi2html/ImageType.h"
#include "tools/mobi2html/MarkupConverter.h"
#include "tools/mobi2html/OutputFolder.h"
#include "tools/mobi2html/PageAssembler.h"
#include "tools/mobi2html/RawMarkup.h"
#include "tools/mobi2html/SafeStyle.h"
#include "tools/mobi2html/StyleHints.h"

namespace fs = std::filesystem;
using namespace mobi2html;
using namespace tooltest;

namespace {

std::string Bytes(std::initializer_list<int> bytes, std::size_t padTo = 32) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    s.resize(std::max(s.size(), padTo), '\0');
    return s;
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

TEST(ImageType, SniffsTypeAndSizeFromBytes) {
    // BMP: "BM", file size 58 (little endian) ... width 3 at 18, height -2 (top-down) at 22.
    std::string bmp = Bytes({'B', 'M', 58, 0, 0, 0}, 58);
    bmp[18] = 3;
    bmp[22] = static_cast<char>(0xFE);
    bmp[23] = bmp[24] = bmp[25] = static_cast<char>(0xFF);
    const struct {
        std::string data;
        ImageType type;
        unsigned width, height;
    } cases[] = {
        {Bytes({'G', 'I', 'F', '8', '9', 'a', 0x20, 0x01, 0x10, 0x00}), ImageType::Gif, 288, 16},
        {Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 2, 0, 0, 0, 1, 0}),
         ImageType::Png, 512, 256},
        {Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x03, 0x84, 0x02, 0x58}),
         ImageType::Jpeg, 600, 900},
        {bmp, ImageType::Bmp, 3, 2},
        {Bytes({'B', 'M', 0xFF, 0xFF, 0xFF, 0x7F}), ImageType::None, 0, 0},  // size field far beyond the data
        {Bytes({'P', 'K', 3, 4}), ImageType::None, 0, 0},
        {std::string("GIF8"), ImageType::None, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SniffImageType(U(c.data), c.data.size()), c.type) << c.data.substr(0, 4);
        const ImageSize size = SniffImageSize(U(c.data), c.data.size());
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    const std::pair<ImageSize, int> fits[] = {
        {{600, 900}, 86}, {{600, 780}, 100}, {{1000, 100}, 100}, {{10, 1000}, 1}, {{0, 0}, 100}};
    for (const auto& [size, percent] : fits)
        EXPECT_EQ(PageFitWidthPercent(size), percent) << size.width << "x" << size.height;
    EXPECT_EQ(ImageExtension(ImageType::Jpeg), "jpg");
    EXPECT_EQ(ImageExtension(ImageType::None), "");
}

TEST(StyleHints, ReadsDeclarationsClassesAndFontSizes) {
    const StyleHint h =
        ParseDeclarations("font-weight: 700; FONT-STYLE: italic; text-align: center !important; font-size: 150%");
    EXPECT_EQ(h.bold, true);
    EXPECT_EQ(h.italic, true);
    EXPECT_EQ(h.align, "center");
    EXPECT_DOUBLE_EQ(h.sizeFactor, 1.5);
    EXPECT_FALSE(ParseDeclarations("color: red; text-align: expression(x)").bold.has_value());
    EXPECT_EQ(ParseDeclarations("text-align: expression(x)").align, "");

    ClassStyles styles;
    styles.AddStyleSheet(
        "/* .x { font-weight: bold } */ @media print { .m { font-style: italic } }\n"
        "p.c1, .c2 { font-weight: bold } .c2 { font-size: 2em } div > .c3 { font-style: italic }"
        "@font-face { font-family: x; src: url(kindle:embed:0001) }");
    EXPECT_EQ(styles.Find("x"), nullptr);
    EXPECT_EQ(styles.Find("m"), nullptr);
    EXPECT_EQ(styles.Find("c3"), nullptr);
    ASSERT_NE(styles.Find("c1"), nullptr);
    EXPECT_EQ(styles.Find("c1")->bold, true);
    ASSERT_NE(styles.Find("c2"), nullptr);
    EXPECT_EQ(styles.Find("c2")->bold, true);
    EXPECT_DOUBLE_EQ(styles.Find("c2")->sizeFactor, 2.0);

    const std::pair<const char*, double> sizes[] = {{"3", 1.0},   {"7", 3.0},  {"6", 2.0}, {"+1", 1.13},
                                                    {"-2", 0.63}, {"12", 3.0}, {"x", 0.0}};
    for (const auto& [value, factor] : sizes) EXPECT_DOUBLE_EQ(FontSizeAttributeFactor(value), factor) << value;
}

TEST(RawMarkup, KeepsLastDuplicateAttributeAndRepairsEncoding) {
    const std::pair<std::string, std::string> cases[] = {
        // libmobi appends the resolved link after the book's own attribute.
        {R"(<A HREF="mobi_h.html"  href="#0000002175">x</A>)", R"(<A href="#0000002175">x</A>)"},
        {R"(<img src="BMP"        src="resource00000.dat">)", R"(<img src="resource00000.dat">)"},
        {R"(<p class="a" id='b'>x > y</p>)", R"(<p class="a" id='b'>x > y</p>)"},
        {"<!-- <a href=1 href=2> --><br/>", "<!-- <a href=1 href=2> --><br/>"},
        {"caf\xE9 \x93quoted\x94", "café “quoted”"},  // Windows-1252 bytes
        {"déjà “vu”", "déjà “vu”"},                   // already UTF-8
        {"<a title=\"unterminated", "<a title=\"unterminated"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(PrepareMarkup(in), out) << in;
}

TEST(PageLanguage, KeepsOnlyATag) {
    const std::pair<const char*, const char*> cases[] = {{"en", "en"},           {"en-us", "en-us"},
                                                         {"zh_TW", "zh-TW"},     {"", "und"},
                                                         {"\"><script>", "und"}, {"en\" onload=\"x", "en"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(PageLanguage(in), out) << in;
}

// The conversion of markup, with a book behind the image references (resource 0 is a JPEG,
// resource 4 is no image).
class MarkupConversion : public testing::Test {
protected:
    void SetUp() override {
        testsupport::MobiBook book = testsupport::SampleBook();
        book.images.resize(4, testsupport::SolidJpeg(8, 8, 0, 0, 255));
        book.images.push_back("<package>not an image</package>");
        const fs::path file = m_folder.Dir() / "book.mobi";
        ASSERT_TRUE(testsupport::WriteMobiFile(file, book));
        std::string reason;
        m_book = BookSource::Open(file.string(), reason);
        ASSERT_TRUE(m_book) << reason;
    }
    std::string Convert(const std::vector<std::string>& parts, const std::string& css = "",
                        std::set<std::string> chapters = {}) {
        ImageCatalog images(*m_book);
        ClassStyles styles;
        styles.AddStyleSheet(css);
        MarkupConverter converter(images, styles);
        converter.SetChapterAnchors(std::move(chapters));
        for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_TRUE(converter.AddPart(i, PrepareMarkup(parts[i])));
        std::string html = converter.BodyHtml();
        m_files = images.Files().size();
        return html;
    }
    TempDir m_folder;
    std::unique_ptr<BookSource> m_book;
    std::size_t m_files = 0;
};

TEST_F(MarkupConversion, KeepsTextDropsActiveContent) {
    const struct {
        std::string markup;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"<html><head><title>T</title><script>alert(1)</script><style>p{}</style></head><body><p onclick=\"x()\">Hello "
         "<b>bold</b> <i>it</i></p></body></html>",
         {"<p>Hello <b>bold</b> <i>it</i></p>"},
         {"alert", "onclick", "<title>", "p{}"}},
        {"<p>a<iframe src=\"file:///etc/passwd\">f</iframe><object data=\"x\">o</object><embed src=\"y\">b</p>",
         {"<p>ab</p>"},
         {"iframe", "passwd", "object", "embed"}},
        {"<div><form action=\"http://x/\">in form<input value=\"v\"><button>B</button></form></div>",
         {"<div>in form</div>"},
         {"action", "input", "B<"}},
        {"<p style=\"background:url(file:///etc/passwd); text-align: right\">x</p>",
         {"<p style=\"text-align:right\">x</p>"},
         {"url", "passwd"}},
        {"<p>1 &lt; 2 &amp; 3</p>", {"1 &lt; 2 &amp; 3"}, {}},
        {"<a href=\"javascript:alert(1)\">j</a><a href=\"https://example.org/\">e</a><a href=\"file:///x\">f</a>",
         {"j", "<a href=\"https://example.org/\">e</a>", "f"},
         {"javascript", "file:"}},
        // The book's classes stay on its elements, and their bold and alignment are spelled out.
        {"<span class=\"b\">strong</span><p class=\"c\">mid</p>",
         {"<span class=\"b\"><b>strong</b></span>", "<p class=\"c\" style=\"text-align:center\">mid</p>"},
         {}},
    };
    for (const auto& c : cases) {
        const std::string html = Convert({c.markup}, ".b { font-weight: bold } .c { text-align: center }");
        for (const auto& s : c.present)
            EXPECT_NE(html.find(s), std::string::npos) << c.markup << "\n=> " << html << "\nmissing " << s;
        for (const auto& s : c.absent)
            EXPECT_EQ(html.find(s), std::string::npos) << c.markup << "\n=> " << html << "\nunexpected " << s;
    }
}

TEST_F(MarkupConversion, MakesHeadingsFromElementsAndFontSizes) {
    const std::pair<std::string, std::string> cases[] = {
        {"<h1>T</h1>", "<h1>T</h1>"},
        {"<h5>T</h5>", "<h3>T</h3>"},
        {"<h2>Book <h1>One</h1></h2>", "<h2>Book One</h2>"},
        {"<ul class=\"big b\"><li>item</li></ul>", "<ul class=\"big b\"><li><b>item</b></li></ul>"},
        {"<p align=\"center\"><font size=\"7\"><b>A</b></font><b>LICE</b></p>",
         "<h1 style=\"text-align:center;font-weight:normal\"><b>ALICE</b></h1>"},
        {"<p><font size=\"6\"><b>IV</b></font></p>",
         "<h2 style=\"font-weight:normal\"><span style=\"font-size:2em\"><b>IV</b></span></h2>"},
        {"<p><font size=\"4\">T</font><font size=\"1\">HE END</font></p>",
         "<h3 style=\"font-weight:normal\">THE END</h3>"},
        // A heading made from a paragraph keeps the paragraph's weight: normal unless the book's
        // style makes it bold.
        {"<p class=\"big\">Chapter</p>", "<h2 class=\"big\" style=\"font-weight:normal\">Chapter</h2>"},
        {"<p class=\"big b\">Chapter</p>", "<h2 class=\"big b\">Chapter</h2>"},
        {"<p class=\"big\" style=\"font-weight: 600\">Chapter</p>",
         "<h2 class=\"big\" style=\"font-weight:600\">Chapter</h2>"},
        {"<p><font size=\"1\">small print</font></p>", "<p><span style=\"font-size:0.63em\">small print</span></p>"},
        // A large first letter of a long paragraph is a drop cap, not a heading (its size goes:
        // it ends inside the word).
        {"<p><font size=\"6\">O</font>" + std::string(300, 'x') + "</p>", "<p>O" + std::string(300, 'x') + "</p>"},
        {"<p><font size=\"6\">O</font> " + std::string(300, 'x') + "</p>",
         "<p><span style=\"font-size:2em\">O</span> " + std::string(300, 'x') + "</p>"},
        {"<div><font size=\"7\">A</font><p>para</p></div>",
         "<div><span style=\"font-size:3em\">A</span><p>para</p></div>"},
    };
    for (const auto& [in, out] : cases) {
        const std::string html = Convert({in}, ".big { font-size: 1.5em } .b { font-weight: bold }");
        EXPECT_NE(html.find(out), std::string::npos) << in << "\n=> " << html;
    }
}

// Bold and italic the book's styles give a block that holds blocks reach each of its blocks'
// content (an <i> around paragraphs would end where the first paragraph begins); a block that
// holds only text and inline elements wraps its content once.
TEST_F(MarkupConversion, BoldAndItalicOfABlockOfBlocksReachItsBlocks) {
    const std::pair<std::string, std::string> cases[] = {
        {"<div class=\"i\"><p>one</p><p>two</p></div>", "<div class=\"i\"><p><i>one</i></p><p><i>two</i></p></div>"},
        {"<div class=\"i\">lead <p>one</p> </div>", "<div class=\"i\"><i>lead </i><p><i>one</i></p> </div>"},
        {"<div class=\"i\"><span>in</span> line</div>", "<div class=\"i\"><i><span>in</span> line</i></div>"},
        {"<div class=\"b i\"><div><p class=\"n\">x</p></div></div>",
         "<div class=\"b i\"><div><p class=\"n\"><b>x</b></p></div></div>"},
        {"<blockquote class=\"b\"><ul><li>x</li></ul></blockquote>",
         "<blockquote class=\"b\"><ul><li><b>x</b></li></ul></blockquote>"},
        {"<div class=\"i\"><p><i>it</i> and <span class=\"n\">not</span></p></div>",
         "<div class=\"i\"><p><i><i>it</i> and <span class=\"n\">not</span></i></p></div>"},
    };
    for (const auto& [in, out] : cases) {
        const std::string html =
            Convert({in}, ".i { font-style: italic } .b { font-weight: bold } .n { font-style: normal }");
        EXPECT_NE(html.find(out), std::string::npos) << in << "\n=> " << html;
    }
}

TEST_F(MarkupConversion, RewritesLinksImagesAndPageBreaks) {
    // Two parts as in a KF8 book; old books link "#filepos" anchors within the one part.
    const std::string html = Convert({
        "<body><p>start <a href=\"#0000000010\">down</a> <a href=\"part00001.html#note\">note</a> <a "
        "href=\"part00001.html\">part</a>"
        " <a href=\"#missing\">gone</a> <a href=\"part00009.html\">nowhere</a></p><mbp:pagebreak/><mbp:pagebreak/>"
        "<a id=\"0000000010\"></a><p><img src=\"resource00000.jpg\" alt=\"A &quot;pic&quot;\"><img "
        "src=\"resource00004.opf\">"
        "<img src=\"../../etc/passwd\"><img src=\"kindle:embed:0001\"></p><mbp:pagebreak/></body>",
        "<html><body><section id=\"s\"><p id=\"note\">the note</p><svg><image "
        "xlink:href=\"resource00000.jpg\"/></svg></section></body></html>",
    });
    EXPECT_NE(html.find("<a href=\"#p0-0000000010\">down</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"#p1-note\">note</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"#p1\">part</a>"), std::string::npos) << html;
    EXPECT_NE(html.find(" gone "), std::string::npos) << html;  // unresolvable links keep their text
    EXPECT_NE(html.find(" nowhere</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a id=\"p0-0000000010\"></a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p id=\"p1-note\">the note</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("id=\"p1\""), std::string::npos);
    EXPECT_NE(html.find("<img class=\"illustration\" src=\"image00000.jpg\" alt=\"A &quot;pic&quot;\">"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("passwd"), std::string::npos);
    EXPECT_EQ(html.find("kindle:"), std::string::npos);
    EXPECT_EQ(m_files, 1u);  // one image file, shown twice
    // Two breaks in a row give one new page; the second part starts on a new page (through
    // the first part's closing break); the break at the very end gives none.
    const auto count = [&](const std::string& s) {
        std::size_t n = 0;
        for (std::size_t p = html.find(s); p != std::string::npos; p = html.find(s, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("newpage\""), 2u) << html;
    EXPECT_LT(html.find("<a id=\"p0-0000000010\"></a>"), html.find("newpage\"", html.find("newpage\"") + 1));
    const std::string ending =
        "the note</p><img class=\"illustration\" src=\"image00000.jpg\" alt=\"\"></div>\n</div>\n";
    EXPECT_EQ(html.substr(html.size() - ending.size()), ending);
}

// Old books without page breaks: a contents entry's anchor between blocks starts a new page,
// one inside running text does not.
TEST_F(MarkupConversion, StartsChaptersAtContentsAnchors) {
    const std::string html = Convert({"<body><p>preface</p><a id=\"0000000100\"></a><p>chapter one</p>"
                                      "<p>text <a id=\"0000000200\"></a>more</p><a id=\"0000000300\"></a></body>"},
                                     "", {"0000000100", "0000000200", "0000000300"});
    EXPECT_NE(html.find("<p>preface</p><div class=\"newpage\"></div><a id=\"p0-0000000100\"></a><p>chapter one</p>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<p>text <a id=\"p0-0000000200\"></a>more</p>"), std::string::npos) << html;
    EXPECT_EQ(html.find("newpage\"></div><a id=\"p0-0000000300\">"), std::string::npos) << html;  // nothing after it
}

// A text that opens with an image (a cover page) names it, so that the cover is not shown
// twice; an image after the first words does not count.
TEST_F(MarkupConversion, FindsLeadingImage) {
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"<html><head><title>Cover</title></head><body><div><svg><image "
         "xlink:href=\"resource00002.jpg\"/></svg></div><p>x</p></body></html>",
         2},
        {"<body> <p><img src=\"resource00001.jpg\"></p></body>", 1},
        {"<body><p>Title</p><img src=\"resource00001.jpg\"></body>", std::nullopt},
        {"<body><img src=\"kindle:embed:0001\"></body>", std::nullopt},
    };
    for (const auto& [markup, uid] : cases) {
        ImageCatalog images(*m_book);
        ClassStyles styles;
        MarkupConverter converter(images, styles);
        ASSERT_TRUE(converter.AddPart(0, markup));
        EXPECT_EQ(converter.LeadingImage(), uid) << markup;
        EXPECT_TRUE(images.Files().empty());  // looking hands out no file
    }
}

// Markup nested far deeper than any book is converted without exhausting the stack.
TEST_F(MarkupConversion, SurvivesDeepNesting) {
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += i % 2 ? "<div>" : "<span>";
    const std::string html = Convert({deep + "end"});
    EXPECT_NE(html.find("part"), std::string::npos);
}

TEST(OutputFolder, WritesPlainNamesAndRollsBack) {
    TempDir temp;
    const fs::path folder = temp.Dir() / "a" / "b";
    OutputFolder output;
    std::string error;
    ASSERT_TRUE(output.Prepare(folder, error)) << error;
    EXPECT_TRUE(output.WriteFile("page.html", "<p>x</p>", error)) << error;
    EXPECT_EQ(ReadFile(folder / "page.html"), "<p>x</p>");
    for (const char* bad : {"", ".", "..", "../escape.html", "sub/x.html"}) {
        EXPECT_FALSE(output.WriteFile(bad, "x", error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(fs::exists(temp.Dir() / "a" / "escape.html"));
    output.Rollback();
    EXPECT_FALSE(fs::exists(temp.Dir() / "a"));  // both created levels are gone again
    EXPECT_TRUE(fs::exists(temp.Dir()));
}

// The book's style sheet as the page carries it: known declarations that keep every word in
// view, under the selectors the book gave them; nothing that loads, hides or runs anything.
TEST(SafeStyle, KeepsTheLookDropsWhatLoadsHidesOrRuns) {
    const std::pair<std::string, std::string> cases[] = {
        {".c { font-variant: small-caps; text-indent: -1em; padding-left: 1em }",
         ".c { font-variant:small-caps;text-indent:-1em;padding-left:1em }\n"},
        {".ad { font-variant: all-small-caps }", ".ad { font-variant:all-small-caps }\n"},
        {"@import url(http://example.org/a.css); @import 'b.css'; p { color: red }", "p { color:red }\n"},
        {".x { background: url(file:///etc/passwd); color: blue } .y { list-style: url(a.png) } .z { color: url(x) }",
         ".x { color:blue }\n"},
        {".h { position: absolute; left: -999em; display: none; visibility: hidden; text-indent: -9999px; "
         "font-size: 0; color: transparent; margin-left: -500px; height: 0; overflow: hidden; opacity: 0; "
         "white-space: nowrap; line-height: 0; font-size: 1px; transform: scale(0) }",
         ""},
        {".i { font-weight: bold !important; text-align: center ! IMPORTANT }",
         ".i { font-weight:bold;text-align:center }\n"},
        {"@media amzn-x { .k { color: red } } @media not print { .n { color: red } } "
         "@media print, screen { .m { font-style: italic } }",
         ".m { font-style:italic }\n"},
        {"@font-face { font-family: X; src: url(font.ttf) } @page { margin: 0 }", ""},
        {"p:before { content: \"x\" } p::first-letter { font-size: 2em } li > p + p, td.a[title~=\"b\"] { margin: 0 }",
         "p::first-letter { font-size:2em }\nli > p + p, td.a[title~=\"b\"] { margin:0 }\n"},
        {"p { color: red } } .q { color: expression(alert(1)) } .r { behavior: url(x.htc) } .s { -moz-binding: url(x) "
         "}",
         "p { color:red }\n"},
        {"/* { */ .c { color: red } /* } */ .d { color: #ABC; border: 1px solid rgb(1, 2, 3) }",
         ".c { color:red }\n.d { color:#ABC;border:1px solid rgb(1, 2, 3) }\n"},
        {".c { color: rgba(0,0,0,0) } .d { color: hsl(1, 2%, 3%) } .e { color: red",
         ".d { color:hsl(1, 2%, 3%) }\n.e { color:red }\n"},
        {"body { font-family: \"Old Face\", serif; font-size: 3em } .x { font-size: 5em }",
         "body { font-family:\"Old Face\", serif;font-size:3em }\n"},
        {"<!-- p { color: red } -->", "p { color:red }\n"},
        // A selector whose brackets do not close could swallow the rules after it.
        {"p:not(.a { color: red } .b) { color: red } q[x { color: red } r { color: red }", "r { color:red }\n"},
        {":root { --x: 1 } * { margin: 1e3px } a|b { color: red } #id { color: red }",
         "a|b { color:red }\n#id { color:red }\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SafeStyleSheet(in), out) << in;

    // Whatever the book writes, the sheet cannot end the page's style element or open a comment.
    for (const std::string css :
         {"p { font-family: \"</style><script>alert(1)</script>\" }", "p\\3c /style { color: red }",
          "p { font-family: a\\<b }", "p/**/*{color:red}", "p { font-family: \"*/\" }",
          // An escape that stands for a form feed; a string running on
          // past what looks like a comment and an import.
          "p { font-family: \"a\\cy\" }", "p { font-family: \",2) } /**/*{} @import \"y\";"}) {
        const std::string safe = SafeStyleSheet(css);
        EXPECT_EQ(safe.find('<'), std::string::npos) << css << " => " << safe;
        EXPECT_EQ(safe.find("/*"), std::string::npos) << css << " => " << safe;
        EXPECT_EQ(SafeStyleSheet(safe), safe) << css;  // what is written reads back the same
    }

    // For the renderer only what does not move text: no margins, indents, sizes or small caps.
    EXPECT_EQ(SafeStyleSheet(".c { font-weight: bold; margin: 0; text-indent: 1em; text-align: center; "
                             "font-variant: small-caps; page-break-before: always }",
                             StyleReach::Renderer),
              ".c { font-weight:bold;text-align:center;page-break-before:always }\n");
    EXPECT_EQ(SafeDeclarations("color: #333; font-weight: bold; position: fixed; top: 0"),
              "color:#333;font-weight:bold");
    EXPECT_EQ(SafeDeclarations("margin: 0; line-height: 125%", StyleReach::Renderer), "");
    EXPECT_EQ(SafeClassNames("  calibre1 \t small-caps x\"y <b> z_9 "), "calibre1 small-caps z_9");
}

// The book's markup and look on the page: classes, languages, titles, alternative texts,
// cells and header cells with their spans, rules, preformatted lines, ruby, list numbers,
// external links, and an old book's presentational attributes as styles.
TEST_F(MarkupConversion, KeepsTheBooksMarkupAndAttributes) {
    const std::pair<std::string, std::string> cases[] = {
        {"<p class=\"noindent first\" lang=\"fr\" title=\"a &quot;t&quot;\">x</p>",
         "<p class=\"noindent first\" lang=\"fr\" title=\"a &quot;t&quot;\">x</p>"},
        {"<span xml:lang=\"zh-Hant\">中文</span><span lang=\"en us\">y</span><bdo dir=\"rtl\">z</bdo>",
         "<span lang=\"zh-Hant\">中文</span><span>y</span><bdo dir=\"rtl\">z</bdo>"},
        {"<table><tr><th colspan=\"2\">Head</th></tr><tr><td></td><td rowspan=\"2\">v</td></tr></table>",
         "<table><tr><th colspan=\"2\"><div class=\"cell\">Head</div></th></tr><tr><td><div class=\"cell\"></div></td>"
         "<td><div class=\"cell\">v</div></td></tr></table>"},
        {"<hr class=\"scene\" onclick=\"x()\"/><br class=\"b\">", "<hr class=\"scene\"><br class=\"b\">"},
        {"<pre>line one\n  line two</pre>", "<pre>line one\n  line two</pre>"},
        {"<ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby>", "<ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby>"},
        {"<time class=\"t\" datetime=\"2014\">May</time>", "<time class=\"t\">May</time>"},
        {"<ol start=\"5\"><li value=\"7\">a</li><li value=\"x\">b</li></ol>",
         "<ol start=\"5\"><li value=\"7\">a</li><li>b</li></ol>"},
        {"<a href=\"http://example.org/a?b=1&amp;c=2\" title=\"t\" onmouseover=\"x()\">w</a><a "
         "href=\"mailto:a@b.c\">m</a>"
         "<a href=\" JavaScript:alert(1)\">j</a><a href=\"data:text/html,x\">d</a>",
         "<a href=\"http://example.org/a?b=1&amp;c=2\" title=\"t\">w</a><a href=\"mailto:a@b.c\">m</a>jd"},
        {"<p height=\"1em\" width=\"-16pt\" align=\"center\">hang</p>",
         "<p style=\"text-align:center;margin-top:1em;text-indent:-16pt;padding-left:16pt\">hang</p>"},
        {"<p width=\"9999px\" height=\"12\">far</p>", "<p style=\"margin-top:12px\">far</p>"},
        {"<font face=\"Times New Roman, serif;x:y\" color=\"#ff0000\">f</font> <font "
         "color=\"red;position:absolute\">g</font>",
         "<span style=\"font-family:&quot;Times New "
         "Roman&quot;,&quot;serifxy&quot;;color:#ff0000\">f</span> <span>g</span>"},
        {"<p style=\"color: #333; margin: 0; position: absolute\">s</p>", "<p style=\"color:#333\">s</p>"},
        {"<img src=\"resource00000.jpg\" alt=\"A map\" title=\"Map\" class=\"fig\" lang=\"de\">",
         "<img class=\"illustration fig\" src=\"image00000.jpg\" alt=\"A map\" title=\"Map\" lang=\"de\">"},
    };
    for (const auto& [in, out] : cases) {
        const std::string html = Convert({in});
        EXPECT_NE(html.find(out), std::string::npos) << in << "\n=> " << html;
        EXPECT_FALSE(std::regex_search(html, std::regex("\\son[a-z]+="))) << html;  // no event attribute
    }
    // A part's html and body lend their language and classes to a division inside the part's.
    const std::string part = Convert({"<html lang=\"en-GB\"><body class=\"calibre\"><p>t</p></body></html>"});
    EXPECT_NE(part.find("<div class=\"part\" id=\"p0\">\n<div class=\"calibre\" lang=\"en-GB\"><p>t</p></div>\n</div>"),
              std::string::npos)
        << part;
}
