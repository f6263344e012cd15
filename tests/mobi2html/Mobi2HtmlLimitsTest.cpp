// SPDX-License-Identifier: GPL-3.0-or-later
// mobi2html on hostile books made by the tests: images whose headers declare a huge size,
// tables whose cells span hundreds of rows and columns, text that decodes to nothing, and a
// book without a title.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/EpubReader.h"
#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestImages.h"
#include "tests/support/ToolTestSupport.h"
#include "tools/mobi2html/BookSource.h"
#include "tools/mobi2html/ImageCatalog.h"
#include "tools/mobi2html/ImageLimits.h"
#include "tools/mobi2html/MarkupConverter.h"
#include "tools/mobi2html/RawMarkup.h"
#include "tools/mobi2html/TableLimits.h"

namespace fs = std::filesystem;
using namespace mobi2html;
using namespace testsupport;
using namespace tooltest;

namespace {

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string Mobi2HtmlPath() { return (CoreDir() / "mobi2html").string(); }

// A JPEG whose frame header comes after stray bytes and fill bytes, as a decoder accepts it.
std::string JpegHeader(unsigned width, unsigned height) {
    std::string jpeg(
        "\xFF\xD8\xFF\xE0\x00\x04\x00\x00"
        "junk"
        "\xFF\xFF\xC2\x00\x11\x08",
        18);
    jpeg += {static_cast<char>(height >> 8), static_cast<char>(height), static_cast<char>(width >> 8),
             static_cast<char>(width)};
    return jpeg + std::string(16, '\0');
}

// A GIF whose logical screen is tiny but whose one frame is placed far out on the canvas.
std::string GifWithDistantFrame() {
    std::string gif = GifHeader(10, 10);
    gif[13 + 1] = gif[13 + 2] = static_cast<char>(0xFF);  // frame left 65535
    gif[13 + 3] = gif[13 + 4] = static_cast<char>(0xFF);  // frame top 65535
    return gif;
}

// A BMP with the old 12-byte core header (16-bit sizes).
std::string CoreBmp(unsigned width, unsigned height) {
    std::string bmp(32, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[2] = 32;
    bmp[14] = 12;
    bmp[18] = static_cast<char>(width);
    bmp[19] = static_cast<char>(width >> 8);
    bmp[20] = static_cast<char>(height);
    bmp[21] = static_cast<char>(height >> 8);
    return bmp;
}

// A table of rows x columns cells, each with the given attributes and its position as text.
std::string Table(int rows, int columns, const std::string& cellAttributes) {
    std::string html = "<table>";
    for (int r = 0; r < rows; ++r) {
        html += "<tr>";
        for (int c = 0; c < columns; ++c)
            html += "<td " + cellAttributes + ">r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
        html += "</tr>";
    }
    return html + "</table>";
}

struct Converted {
    int exitCode = -1;
    std::string err;
    std::string page;  // empty when none was written
    std::size_t filesInFolder = 0;
};

// Writes the book as "NAME.mobi" and runs the tool on it.
Converted RunOnBook(const MobiBook& spec, const std::string& name = "book") {
    TempDir temp;
    const fs::path book = temp.Dir() / (name + ".mobi");
    WriteFile(book, MobiFileBytes(spec));
    const fs::path folder = temp.Dir() / "html";
    const RunResult run = RunProgram({Mobi2HtmlPath(), book.string(), folder.string()}, 120);
    Converted out{run.exitCode, run.err, {}, 0};
    std::error_code ec;
    if (fs::exists(folder / (name + ".html"), ec)) out.page = ReadFile(folder / (name + ".html"));
    if (fs::is_directory(folder, ec)) out.filesInFolder = Tree(folder).size();
    return out;
}

}  // namespace

TEST(ImageLimits, ReadsDeclaredPixelsFromHeadersAlone) {
    const struct {
        const char* what;
        std::string data;
        std::uint64_t pixels;
        bool allowed;
    } cases[] = {
        {"PNG 20000 x 20000", PngHeader(20000, 20000), 400'000'000, false},
        {"PNG 6000 x 6000", PngHeader(6000, 6000), 36'000'000, true},
        {"PNG 6001 x 6000", PngHeader(6001, 6000), 36'006'000, false},
        {"PNG 4000 x 0", PngHeader(4000, 0), 0, false},
        {"PNG cut before its size", PngHeader(20000, 20000).substr(0, 20), 0, false},
        {"GIF 300 x 200", GifHeader(300, 200), 60'000, true},
        {"GIF frame beyond its screen", GifWithDistantFrame(), 65545ull * 65545ull, false},
        {"JPEG after stray bytes", JpegHeader(20000, 20000), 400'000'000, false},
        {"JPEG 640 x 480", JpegHeader(640, 480), 307'200, true},
        {"JPEG without frame header", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + std::string(20, '\0'), 0, false},
        {"BMP core header", CoreBmp(30000, 30000), 900'000'000, false},
        {"BMP core header small", CoreBmp(120, 80), 9'600, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeclaredPixelCount(U(c.data), c.data.size()), c.pixels) << c.what;
        EXPECT_EQ(ImageWithinLimits(U(c.data), c.data.size()), c.allowed) << c.what;
    }
}

// An image too large to decode stays out of the page: no file, no reference, no cover.
TEST(Mobi2HtmlLimits, LeavesOutImagesAboveThePixelLimit) {
    const struct {
        const char* what;
        std::string image;
        bool kept;
    } cases[] = {
        {"20000 x 20000 PNG", PngHeader(20000, 20000), false},
        {"GIF frame far beyond its screen", GifWithDistantFrame(), false},
        {"200 x 100 PNG", PngHeader(200, 100), true},
    };
    for (const auto& c : cases) {
        const Converted out = RunOnBook(
            {.title = "Pictures", .html = "<p>Before.</p><img recindex=\"00001\"><p>After.</p>", .images = {c.image}});
        ASSERT_EQ(out.exitCode, 0) << c.what << ": " << out.err;
        EXPECT_NE(out.page.find("Before."), std::string::npos) << c.what;
        EXPECT_NE(out.page.find("After."), std::string::npos) << c.what;
        EXPECT_EQ(out.page.find("<img") != std::string::npos, c.kept) << c.what;
        EXPECT_EQ(out.filesInFolder, c.kept ? 2u : 1u) << c.what;  // the page, and the image if kept
    }
}

// The conversion of tables, measured on a book made here (its one image is a small PNG).
class TableConversion : public testing::Test {
protected:
    std::string Convert(const std::string& markup) {
        TempDir temp;
        WriteFile(temp.Dir() / "b.mobi",
                  MobiFileBytes({.title = "T", .html = "<p>x</p>", .images = {PngHeader(10, 10)}}));
        std::string reason;
        const auto book = BookSource::Open((temp.Dir() / "b.mobi").string(), reason);
        EXPECT_TRUE(book) << reason;
        if (!book) return {};
        ImageCatalog images(*book);
        ClassStyles styles;
        MarkupConverter converter(images, styles);
        EXPECT_TRUE(converter.AddPart(0, PrepareMarkup(markup)));
        return converter.BodyHtml();
    }
};

TEST_F(TableConversion, CapsSpansToTheTableAndTheLimit) {
    const struct {
        const char* what;
        std::string markup;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"ordinary spans are kept",
         "<table><tr><td colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr></table>",
         {"<td colspan=\"2\"><div class=\"cell\">a</div></td>"},
         {"rowspan"}},
        {"a rowspan ends at the last row", Table(3, 2, "rowspan=\"999\""), {"rowspan=\"3\"", "rowspan=\"2\""}, {"999"}},
        {"a colspan is capped",
         "<table><tr><td colspan=\"5000\">wide</td></tr></table>",
         {"colspan=\"" + std::to_string(TableLimits::kMaxSpan) + "\""},
         {"5000"}},
        {"nonsense spans are dropped",
         "<table><tr><td colspan=\"-4\" rowspan=\"x\">a</td></tr></table>",
         {"<td><div class=\"cell\">a</div></td>"},
         {"span"}},
    };
    for (const auto& c : cases) {
        const std::string html = Convert(c.markup);
        for (const std::string& text : c.present)
            EXPECT_NE(html.find(text), std::string::npos) << c.what << " should hold " << text << "\n" << html;
        for (const std::string& text : c.absent)
            EXPECT_EQ(html.find(text), std::string::npos) << c.what << " should not hold " << text << "\n" << html;
    }
}

// 50 x 50 cells that each span 999 rows and columns: a grid of billions of slots before,
// now one that keeps its cells and text but none of the spans.
TEST_F(TableConversion, DropsSpansOfATableWhoseGridWouldBeHuge) {
    const std::string html = Convert(Table(50, 50, "rowspan=\"999\" colspan=\"999\""));
    EXPECT_EQ(support::Occurrences(html, "<td>"), 2500);
    EXPECT_EQ(html.find("span="), std::string::npos);
    EXPECT_NE(html.find("r49c49"), std::string::npos);
    // The same table without the spans' blow-up stays a real table with its spans.
    const std::string small = Convert(Table(4, 4, "colspan=\"3\""));
    EXPECT_EQ(support::Occurrences(small, "<td colspan=\"3\">"), 16);
}

TEST_F(TableConversion, WritesATableWithTooManyCellsAsBlocks) {
    const int rows = static_cast<int>(TableLimits::kMaxTableCells / 10) + 1;
    const std::string html = Convert("<p>before</p>" + Table(rows, 10, "") + Table(2, 2, ""));
    // The large table's text is all there, in plain blocks; the small one after it stays a table.
    EXPECT_NE(html.find("<div>r0c0</div>"), std::string::npos);
    EXPECT_NE(html.find("r" + std::to_string(rows - 1) + "c9"), std::string::npos);
    EXPECT_EQ(support::Occurrences(html, "<table>"), 1);
    EXPECT_EQ(support::Occurrences(html, "<td>"), 4);
}

// A book whose text shows nothing to read is refused and leaves no page behind.
TEST(Mobi2HtmlLimits, RefusesABookWithoutReadableText) {
    const struct {
        const char* what;
        std::string markup;
    } cases[] = {
        {"no text at all", ""},
        {"white space", " \n\t \r\n "},
        {"markup only", "<html><head><title>x</title></head><body><p> </p><div><br></div></body></html>"},
        {"invisible characters", "<p>&nbsp;\xE2\x80\x8B\xEF\xBB\xBF\xEF\xBF\xBD</p>"},
        {"control bytes", std::string("\x01\x02\x03\x7F", 4)},
        {"an image and no text", "<p><img recindex=\"00001\"></p>"},
    };
    for (const auto& c : cases) {
        const Converted out = RunOnBook({.title = "Empty", .html = c.markup, .images = {PngHeader(20, 20)}});
        EXPECT_EQ(out.exitCode, 1) << c.what;
        EXPECT_EQ(out.err, "mobi2html: book.mobi: the book has no readable text\n") << c.what;
        EXPECT_EQ(out.filesInFolder, 0u) << c.what;
    }
    EXPECT_EQ(RunOnBook({.title = "Some", .html = "<p>&nbsp;.</p>", .images = {}}).exitCode, 0);
}

// The page's title is the book's own, or empty; never the name of the file it was read from.
TEST(Mobi2HtmlLimits, TitleIsTheBooksOwnOrEmpty) {
    const struct {
        std::string title;
        std::string expected;
    } cases[] = {
        {"", "<title></title>"},
        {"Quiet Night Thought", "<title>Quiet Night Thought</title>"},
    };
    for (const auto& c : cases) {
        const Converted out = RunOnBook({.title = c.title, .html = "<p>Text.</p>", .images = {}}, "tmpmobi4956265");
        ASSERT_EQ(out.exitCode, 0) << out.err;
        EXPECT_NE(out.page.find(c.expected), std::string::npos) << out.page.substr(0, 300);
        EXPECT_EQ(support::Occurrences(out.page, "tmpmobi"), 0);
    }
}

// The book's style elements reach the page twice: whole and made safe, in a style element for
// no medium (for the steps after the renderer), and as the part that does not move text for
// the renderer; after both, the page's own rules that keep the PDF's text the book's letters.
TEST(Mobi2HtmlLimits, CarriesTheBooksStyleSheetWholeAndDrawsOnlyItsLook) {
    const std::string html =
        "<html><head><style>.sc { font-variant: small-caps; text-align: center; margin: 0 }"
        " @import url(http://example.org/x.css); .gone { display: none }</style></head>"
        "<body><p class=\"sc\">Chapter One</p><p>Text.</p></body></html>";
    const Converted out = RunOnBook({.title = "Styled", .html = html, .images = {}});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const std::size_t whole = out.page.find(
        "<style id=\"book-style\" media=\"not all\">\n"
        ".sc { font-variant:small-caps;text-align:center;margin:0 }\n</style>");
    const std::size_t drawn = out.page.find("<style>\n.sc { text-align:center }\n</style>");
    const std::size_t guard = out.page.find("font-variant: normal !important");
    EXPECT_NE(whole, std::string::npos) << out.page.substr(0, 2000);
    EXPECT_NE(drawn, std::string::npos) << out.page.substr(0, 2000);
    EXPECT_LT(whole, drawn);
    EXPECT_LT(drawn, guard);
    EXPECT_LT(guard, out.page.find("<body>"));
    EXPECT_EQ(support::Occurrences(out.page, "example.org"), 0);
    EXPECT_EQ(support::Occurrences(out.page, "display"), 0);
    EXPECT_NE(out.page.find("<p class=\"sc\">Chapter One</p>"), std::string::npos);
}

// A book without a style sheet still gets the page's named (empty) sheet of the book, so the
// steps after the renderer never take the renderer's own rules for the book's.
TEST(Mobi2HtmlLimits, NamesAnEmptyBookSheetForABookWithoutOne) {
    const Converted out = RunOnBook({.title = "Plain", .html = "<p>Text.</p>", .images = {}});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(support::Occurrences(out.page, "<style id=\"book-style\" media=\"not all\">\n</style>"), 1)
        << out.page.substr(0, 2000);
}

// A record table whose offsets go backwards made libmobi ask for gigabytes (and, under a
// memory limit, the book read as "out of memory"): it is refused as damaged, within a limit too.
TEST(Mobi2HtmlLimits, RefusesABrokenRecordTableAsDamaged) {
    const std::string good = MobiFileBytes({.title = "Table", .html = "<p>Text.</p>", .images = {PngHeader(10, 10)}});
    auto withOffset = [&](std::size_t record, uint32_t offset) {
        std::string book = good;
        for (int i = 0; i < 4; ++i) book[78 + 8 * record + i] = static_cast<char>(offset >> (24 - 8 * i));
        return book;
    };
    std::string otherCreator = withOffset(2, 0);
    otherCreator.replace(64, 4, std::string("\x01\0\0\0", 4));  // libmobi reads it all the same
    std::string tooManyRecords = good;
    tooManyRecords[76] = tooManyRecords[77] = static_cast<char>(0xFF);
    const struct {
        const char* what;
        std::string book;
    } cases[] = {
        {"an offset going backwards", withOffset(2, 0)},
        {"an offset beyond the end", withOffset(1, 0x7FFFFFFF)},
        {"a table longer than the file", tooManyRecords},
        {"an offset going backwards, another creator", otherCreator},
    };
    for (const auto& c : cases) {
        TempDir temp;
        WriteFile(temp.Dir() / "b.mobi", c.book);
        const RunResult run =
            RunProgram({"/usr/bin/prlimit", "--as=" + std::to_string(512 << 20), "--", Mobi2HtmlPath(),
                        (temp.Dir() / "b.mobi").string(), (temp.Dir() / "html").string()});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.err, "mobi2html: b.mobi: the book is damaged (its record table is broken)\n") << c.what;
        EXPECT_FALSE(fs::exists(temp.Dir() / "html")) << c.what;
    }
}
