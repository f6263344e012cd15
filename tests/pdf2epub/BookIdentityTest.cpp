// SPDX-License-Identifier: GPL-3.0-or-later
// A book's identity through the three tools, on books made here: its EXTH metadata in the
// package document (from a UTF-8 and a Windows-1252 book), one identifier per book, its own
// contents index with its hierarchy and targets (headings without one), its own pictures
// byte for byte, and a PDF from elsewhere with XMP and an outline but no record.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/support/EpubReader.h"
#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestImages.h"
#include "tools/wkhtmltopdf/PdfMetadata.h"

namespace fs = std::filesystem;

namespace {

// The directory comes from a macro fixed when the tests are built. Each tool runs as its own
// process, so these tests judge a conversion by exit codes and by the files it leaves.
const std::string kTools = PDF2EPUB_TOOL_DIR;

// The three tools on `book`; the EPUB's path, "" (with a failure recorded) when one fails.
std::string Convert(const support::TempDir& dir, const testsupport::MobiBook& book, const std::string& name) {
    // One name gives every path: for "meta" these are meta.mobi, the directory meta-html, meta.pdf
    // and meta.epub. Several books can share one directory as long as their names differ.
    const fs::path mobi = fs::path(dir / (name + ".mobi"));
    const fs::path html = fs::path(dir / (name + "-html"));
    const std::string pdf = dir / (name + ".pdf");
    const std::string epub = dir / (name + ".epub");
    // The checks here are EXPECT because gtest's ASSERT macros can only be used in a function that
    // returns void. A failed step therefore does not stop the later ones, and the return value
    // tells the caller.
    EXPECT_TRUE(testsupport::WriteMobiFile(mobi, book));
    auto first = support::RunProgram({kTools + "/mobi2html", mobi.string(), html.string()});
    EXPECT_EQ(first.exitCode, 0) << first.output;
    // The page is looked up under the book's own name inside the output directory, so mobi2html
    // has to name it after the .mobi file.
    auto second = support::RunProgram({kTools + "/wkhtmltopdf", (html / (name + ".html")).string(), pdf});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    auto third = support::RunProgram({kTools + "/Pdf2Epub", pdf, epub});
    EXPECT_EQ(third.exitCode, 0) << third.output;
    // Callers assert that this path is not empty before they open the book, since a failed tool
    // may have left no EPUB to read.
    return first.exitCode == 0 && second.exitCode == 0 && third.exitCode == 0 ? epub : "";
}

// Gives the text of the identifier whose id is "bookid", up to the next tag, or "" when the
// document has none. Two documents without one would compare equal, so a caller comparing
// identifiers should also look at the value.
std::string BookId(const std::string& opf) {
    std::smatch m;
    return std::regex_search(opf, m, std::regex("<dc:identifier id=\"bookid\">([^<]*)<")) ? m[1].str() : "";
}

// EXTH record types, used as the first member of each entry in a book's exth list. A type may
// appear more than once.
constexpr uint32_t kAuthor = 100, kPublisher = 101, kDescription = 103, kIsbn = 104, kSubject = 105, kDate = 106,
                   kContributor = 108, kRights = 109, kSource = 112, kAsin = 113, kCreatorFileAs = 517;

// Builds the same book in either encoding. Only the bytes of the accented letter and the quote
// differ, so one list of UTF-8 strings can check both conversions.
testsupport::MobiBook MetadataBook(bool windows1252) {
    testsupport::MobiBook book;
    // "é" and a right single quote, in the book's own encoding.
    const std::string e = windows1252 ? "\xE9" : "\xC3\xA9";
    const std::string quote = windows1252 ? "\x92" : "\xE2\x80\x99";
    // These are Windows code page numbers, 65001 being UTF-8. The number must agree with the bytes
    // chosen above, or the text would be decoded wrongly.
    book.encoding = windows1252 ? 1252 : 65001;
    book.title = "Le Caf" + e + " d" + quote + "Or";
    // This author is expected as the first creator and the kAuthor record below as the second. The
    // two file-as records belong to them in the same order.
    book.author = "Ren" + e + " First";
    book.html = "<html><head><guide></guide></head><body><h1>Le Caf" + e + "</h1><p>Some text of the book." +
                "</p></body></html>";
    // Several values need work on the way: the roles in brackets become relator codes, the date
    // loses its time, the description its tags, and the ISBN its hyphens. An ISBN and an ASIN are
    // both given, so the test also shows that the ISBN is preferred as the book's identifier.
    book.exth = {
        {kAuthor, "Second Writer"},
        {kCreatorFileAs, "First, Ren" + e},
        {kCreatorFileAs, "Writer, Second"},
        {kContributor, "Tr Anslator (translator)"},
        {kContributor, "Ill Ustrator [ill]"},
        {kPublisher, "Maison d" + quote + "Edition"},
        {kDate, "2001-02-03T00:00:00+00:00"},
        {kDescription, "<p>A <i>fine</i> book &amp; more</p>"},
        {kSubject, "Caf" + e + "s"},
        {kSubject, "Paris -- Fiction"},
        {kRights, "Public domain"},
        {kIsbn, "978-0-14-143951-8"},
        {kAsin, "B000ASIN01"},
        {kSource, "urn:source:42"},
    };
    return book;
}

}  // namespace

// Both encodings must give the same package document lines, and the trace names the book in which
// a line failed.
TEST(BookIdentity, EveryExthFieldReachesThePackageDocument) {
    for (const bool windows1252 : {false, true}) {
        SCOPED_TRACE(windows1252 ? "Windows-1252 book" : "UTF-8 book");
        support::TempDir dir;
        const std::string epub = Convert(dir, MetadataBook(windows1252), "meta");
        ASSERT_FALSE(epub.empty());
        const std::string opf = support::Epub(epub).Read("OEBPS/content.opf");
        // The publisher's literal is split because a hex escape takes in every hex digit that
        // follows: unsplit, the "Ed" of "Edition" would be read as part of \x99. "Or" needs no
        // split, as O is not a hex digit.
        const std::string expected[] = {
            "<dc:title id=\"title\">Le Caf\xC3\xA9 d\xE2\x80\x99Or</dc:title>",
            "<dc:creator id=\"creator1\">Ren\xC3\xA9 First</dc:creator>",
            "<meta refines=\"#creator1\" property=\"role\" scheme=\"marc:relators\">aut</meta>",
            "<meta refines=\"#creator1\" property=\"file-as\">First, Ren\xC3\xA9</meta>",
            "<dc:creator id=\"creator2\">Second Writer</dc:creator>",
            "<meta refines=\"#creator2\" property=\"file-as\">Writer, Second</meta>",
            "<dc:contributor id=\"contributor1\">Tr Anslator</dc:contributor>",
            "<meta refines=\"#contributor1\" property=\"role\" scheme=\"marc:relators\">trl</meta>",
            "<dc:contributor id=\"contributor2\">Ill Ustrator</dc:contributor>",
            "<meta refines=\"#contributor2\" property=\"role\" scheme=\"marc:relators\">ill</meta>",
            "<dc:publisher>Maison d\xE2\x80\x99"
            "Edition</dc:publisher>",
            "<dc:date>2001-02-03</dc:date>",
            "<dc:description>A fine book &amp; more</dc:description>",
            "<dc:subject>Caf\xC3\xA9s</dc:subject>",
            "<dc:subject>Paris -- Fiction</dc:subject>",
            "<dc:language>en</dc:language>",
            "<dc:rights>Public domain</dc:rights>",
            "<dc:source>urn:source:42</dc:source>",
            "<dc:identifier id=\"bookid\">urn:isbn:9780141439518</dc:identifier>",
            "<dc:identifier id=\"isbn\">urn:isbn:9780141439518</dc:identifier>",
            "<dc:identifier id=\"asin\">B000ASIN01</dc:identifier>",
        };
        // Each line is searched for on its own, so the order of the elements in the document is
        // not checked.
        for (const std::string& line : expected) EXPECT_NE(opf.find(line), std::string::npos) << line << "\n" << opf;
    }
}

// Books a and b have the same content under different file names, and c has one paragraph more.
// The identifier must follow the content and not the name or the run.
TEST(BookIdentity, OneIdentifierPerBook) {
    support::TempDir dir;
    testsupport::MobiBook one = testsupport::SampleBook();
    testsupport::MobiBook other = one;
    // The sample's HTML must contain "</body>": find would otherwise return npos, and insert
    // throws for a position past the end.
    other.html.insert(other.html.find("</body>"), "<p>One more line.</p>");
    const std::string a = Convert(dir, one, "a"), b = Convert(dir, one, "b"), c = Convert(dir, other, "c");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    const std::string idA = BookId(support::Epub(a).Read("OEBPS/content.opf"));
    // The prefix check also rules out an empty result, so the equality below cannot hold merely
    // because both identifiers are absent.
    EXPECT_EQ(idA.rfind("urn:uuid:", 0), 0u) << idA;
    EXPECT_EQ(idA, BookId(support::Epub(b).Read("OEBPS/content.opf")));
    EXPECT_NE(idA, BookId(support::Epub(c).Read("OEBPS/content.opf")));
    // With an ASIN (and no ISBN) the ASIN is the identifier.
    one.exth = {{kAsin, "B00TESTASN"}};
    const std::string d = Convert(dir, one, "d");
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(BookId(support::Epub(d).Read("OEBPS/content.opf")), "B00TESTASN");
}

namespace {

// Nav entries: (nesting depth, title, href) in order.
struct NavEntry {
    // Counted from 1, the depth of an entry in the outermost list.
    int depth;
    std::string title, href;
};

// Reads only up to the first closing nav tag, which leaves out the landmarks that follow the
// contents. Each list opened adds one to the depth and each list closed takes one off, so a link
// inside two open lists gets depth 2.
std::vector<NavEntry> TocOf(const std::string& nav) {
    const std::string toc = nav.substr(0, nav.find("</nav>"));
    std::vector<NavEntry> entries;
    int depth = 0;
    // The iterator keeps a pointer to the regex and positions in the string, so both are named
    // objects that outlive the loop. A link matches only if href is its first attribute and its
    // title holds no inner tags.
    const std::regex token("<ol>|</ol>|<a href=\"([^\"]*)\">([^<]*)</a>");
    for (auto it = std::sregex_iterator(toc.begin(), toc.end(), token); it != std::sregex_iterator(); ++it) {
        const std::string t = (*it)[0];
        if (t == "<ol>")
            ++depth;
        else if (t == "</ol>")
            --depth;
        else
            entries.push_back({depth, (*it)[2], (*it)[1]});
    }
    return entries;
}

// The text from the element with the href's fragment on (or the document's start).
std::string TextAt(const support::Epub& epub, const std::string& href) {
    // An href without a fragment gives npos here, and substr(0, npos) then takes the whole href as
    // the document's name.
    const size_t hash = href.find('#');
    std::string doc = epub.Read("OEBPS/" + href.substr(0, hash));
    size_t from = 0;
    if (hash != std::string::npos) {
        // The search lands inside the opening tag, at its id attribute, so the text taken from
        // here starts with the tail of that tag.
        from = doc.find("id=\"" + href.substr(hash + 1) + "\"");
        // The text begins with "<" so that no expected title is found at position 1, and the
        // failure message shows the reason.
        if (from == std::string::npos) return "<no such id>";
    }
    // The second alternative removes the tail of the opening tag, which has no "<" of its own.
    // Every tag becomes a space and runs of spaces become one, so id="s">Part <i>One</i> gives "
    // Part One ". The result starts with one space, which is why callers look for their text at
    // position 1.
    std::string text = std::regex_replace(doc.substr(from), std::regex("<[^>]*>|^[^<]*>"), " ");
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

}  // namespace

// The index differs from the headings on purpose: it says "Part One" where the heading says "PART
// ONE", and its first entry points to a paragraph. Contents built from the headings would fail on
// both.
TEST(BookIdentity, TheBookIndexMakesTheContents) {
    testsupport::MobiBook book;
    book.html =
        "<html><head><guide></guide></head><body><p>Title page of the book</p><mbp:pagebreak/>"
        "<h1>PART ONE</h1><p>Intro of the first part.</p><mbp:pagebreak/>"
        "<h2>Chapter A</h2><p>Alpha text.</p><h3>Section A.1</h3><p>Deep text one.</p>"
        "<h3>Section A.2</h3><p>Deep text two.</p><mbp:pagebreak/><h2>Chapter B</h2><p>Beta text.</p>"
        "<mbp:pagebreak/><h1>Part Two</h1><p>Second part.</p></body></html>";
    // Each entry holds its depth, its title and a piece of the HTML above that marks its target.
    // Each piece must occur in the HTML just as written.
    book.index = {{1, "Title Page", "<p>Title page"},    {1, "Part One", "<h1>PART ONE"},
                  {2, "Chapter A", "<h2>Chapter A"},     {3, "Section A.1", "<h3>Section A.1"},
                  {3, "Section A.2", "<h3>Section A.2"}, {2, "Chapter B", "<h2>Chapter B"},
                  {1, "Part Two", "<h1>Part Two"}};
    support::TempDir dir;
    const std::string path = Convert(dir, book, "indexed");
    ASSERT_FALSE(path.empty());
    const support::Epub epub(path);
    const std::string nav = epub.Read("OEBPS/nav.xhtml");
    const std::vector<NavEntry> toc = TocOf(nav);
    // This has to stop the test on failure, because the loop below uses the same index into the
    // contents, the book's index and the array of landing texts.
    ASSERT_EQ(toc.size(), book.index.size()) << nav;
    // The words found at each target, in the spelling of the book's text and not of the index.
    const std::string lands[] = {"Title page",  "PART ONE",  "Chapter A", "Section A.1",
                                 "Section A.2", "Chapter B", "Part Two"};
    for (size_t i = 0; i < toc.size(); ++i) {
        EXPECT_EQ(toc[i].title, book.index[i].title);  // the index's titles, not the headings'
        EXPECT_EQ(toc[i].depth, book.index[i].depth) << toc[i].title;
        // Position 1 comes right after TextAt's leading space. A larger position would mean that
        // the link lands before its target, and npos that it lands after it.
        EXPECT_EQ(TextAt(epub, toc[i].href).find(lands[i]), 1u)
            << toc[i].title << ": " << TextAt(epub, toc[i].href).substr(0, 80);
    }
    // The NCX holds the same entries, nested the same way.
    const std::string ncx = epub.Read("OEBPS/toc.ncx");
    // The deepest entries are the two sections, at level 3.
    EXPECT_NE(ncx.find("<meta name=\"dtb:depth\" content=\"3\"/>"), std::string::npos) << ncx;
    EXPECT_EQ(support::Occurrences(ncx, "<navPoint "), 7);
    // Landmarks: the contents, and the text's start after the title page.
    EXPECT_NE(nav.find("<a epub:type=\"toc\" href=\"nav.xhtml#toc\">"), std::string::npos) << nav;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(nav, m, std::regex("<a epub:type=\"bodymatter\" href=\"([^\"]*)\">")));
    // The second entry is "Part One", the first place after the title page.
    EXPECT_EQ(m[1].str(), toc[1].href);
}

// The sample book is converted without an index being set, and its headings must appear as titles
// in reading order.
TEST(BookIdentity, WithoutAnIndexTheHeadingsMakeTheContents) {
    support::TempDir dir;
    const std::string path = Convert(dir, testsupport::SampleBook(), "plain");
    ASSERT_FALSE(path.empty());
    const std::vector<NavEntry> toc = TocOf(support::Epub(path).Read("OEBPS/nav.xhtml"));
    std::vector<std::string> titles;
    for (const NavEntry& e : toc) titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"A Small Book", "Chapter One", "Chapter Two"}));
}

namespace {

// Draws a plain picture and returns it as PNG bytes held in memory.
std::string PngBytes(int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.1, 0.6, 0.2);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    // Cairo may hand over the PNG in several pieces, so the callback appends each to the string
    // passed as closure. The length is given explicitly because PNG data contains zero bytes.
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

}  // namespace

TEST(BookIdentity, TheBookOwnPicturesReachTheEpubByteForByte) {
    testsupport::MobiBook book;
    // The recindex numbers count from 1, so "00001" is images[0] in the list below.
    book.html =
        "<html><head><guide></guide></head><body><h1>Pictures</h1><p>A GIF first.</p>"
        "<p><img recindex=\"00001\"></p><p>Then a PNG.</p><p><img recindex=\"00002\"></p>"
        "<p>And a JPEG last.</p><p><img recindex=\"00003\"></p><p>The end.</p></body></html>";
    // One picture in each format, each with different bytes, so that the set below keeps them
    // apart.
    book.images = {testsupport::SolidGif(80, 40, 200, 30, 30), PngBytes(60, 60),
                   testsupport::SolidJpeg(40, 80, 20, 20, 200)};
    support::TempDir dir;
    const std::string path = Convert(dir, book, "pictures");
    ASSERT_FALSE(path.empty());
    const support::Epub epub(path);
    // Whole file contents are collected, not names, so the test does not depend on what the
    // converter calls its pictures.
    std::set<std::string> found;
    for (const std::string& name : epub.Names())
        if (name.rfind("OEBPS/images/", 0) == 0) found.insert(epub.Read(name));
    for (size_t i = 0; i < book.images.size(); ++i)
        EXPECT_EQ(found.count(book.images[i]), 1u) << "picture " << i + 1 << " is not the book's own";
    // An equal count means no further picture content, such as a re-encoded copy, came along with
    // the originals.
    EXPECT_EQ(found.size(), book.images.size());
    const std::string opf = epub.Read("OEBPS/content.opf");
    for (const char* type : {"image/gif", "image/png", "image/jpeg"})
        EXPECT_NE(opf.find(std::string("media-type=\"") + type + "\""), std::string::npos) << type;
}

// A PDF from elsewhere: text drawn with cairo, an outline, an XMP packet, no record.
TEST(BookIdentity, APdfWithXmpAndAnOutlineButNoRecord) {
    support::TempDir dir;
    const std::string pdf = std::string(dir / "elsewhere.pdf");
    {
        cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 400, 600);
        cairo_t* cr = cairo_create(surface);
        const char* pages[][2] = {{"Opening", "The first words of the opening part are here."},
                                  {"Middle Part", "Then a middle part follows with its words."},
                                  {"Closing", "And the closing part ends the document."}};
        // Stays at the root until the second page is done and then holds that page's outline
        // entry, so "Closing" is nested under "Middle Part".
        int parent = CAIRO_PDF_OUTLINE_ROOT;
        for (int p = 0; p < 3; ++p) {
            cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
            cairo_set_font_size(cr, 24);
            cairo_move_to(cr, 40, 80);
            cairo_show_text(cr, pages[p][0]);
            cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 11);
            // Twelve lines with baselines from 130 to 306, 16 points apart, on a page 600 points
            // high.
            for (int line = 0; line < 12; ++line) {
                cairo_move_to(cr, 40, 130 + 16 * line);
                cairo_show_text(cr, pages[p][1]);
            }
            // Cairo counts pages in a destination from 1, so p = 1 gives "page=2".
            const std::string dest = "page=" + std::to_string(p + 1);
            const int id = cairo_pdf_surface_add_outline(surface, p == 2 ? parent : CAIRO_PDF_OUTLINE_ROOT,
                                                         p == 1 ? "Middle Part" : pages[p][0], dest.c_str(),
                                                         CAIRO_PDF_OUTLINE_FLAG_OPEN);
            if (p == 1) parent = id;
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        // The PDF is complete only once the surface is finished, which happens when its last
        // reference goes. The context holds a reference too, so both must be released before
        // WriteDocumentInfo opens the file.
        cairo_surface_destroy(surface);
    }
    wrapper::DocumentInfo info;
    info.book.title = "A Document From Elsewhere";
    info.book.creators = {{"Some Author", "", ""}};
    info.book.description = "Its description.";
    info.book.subjects = {"Testing"};
    info.book.language = "en";
    std::string error;
    ASSERT_TRUE(wrapper::WriteDocumentInfo(pdf, info, error)) << error;
    // Tomewright's own part of the packet would not be in a packet from elsewhere: only
    // Dublin Core properties are read from it here.
    const std::string epubPath = std::string(dir / "elsewhere.epub");
    // Only the last of the three tools runs here, on a PDF that the other two did not make.
    auto run = support::RunProgram({kTools + "/Pdf2Epub", pdf, epubPath});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const support::Epub epub(epubPath);
    const std::string opf = epub.Read("OEBPS/content.opf");
    EXPECT_NE(opf.find("<dc:title id=\"title\">A Document From Elsewhere</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find(">Some Author</dc:creator>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:description>Its description.</dc:description>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:subject>Testing</dc:subject>"), std::string::npos) << opf;
    const std::vector<NavEntry> toc = TocOf(epub.Read("OEBPS/nav.xhtml"));
    // The entries are read by index below, so a wrong count must end the test here.
    ASSERT_EQ(toc.size(), 3u);
    EXPECT_EQ(toc[0].title, "Opening");
    EXPECT_EQ(toc[1].title, "Middle Part");
    EXPECT_EQ(toc[2].title, "Closing");
    EXPECT_EQ(toc[2].depth, 2);  // under the middle part, as the outline has it
    EXPECT_EQ(TextAt(epub, toc[1].href).find("Middle Part"), 1u) << TextAt(epub, toc[1].href).substr(0, 80);
    // The same PDF gives the same identifier.
    const std::string again = std::string(dir / "again.epub");
    // A second run to a different output path shows that the identifier depends neither on chance
    // nor on where the EPUB is written.
    ASSERT_EQ(support::RunProgram({kTools + "/Pdf2Epub", pdf, again}).exitCode, 0);
    EXPECT_EQ(BookId(opf), BookId(support::Epub(again).Read("OEBPS/content.opf")));
}

namespace {

// A picture of distinct colours, top row first: no two neighbours alike, so a row or a
// channel out of place shows.
std::vector<uint32_t> Pattern(int width, int height) {
    // Red grows with x, green falls with y and blue grows with both: the pixel at x = 1, y = 0 is
    // 61, 200, 22, or 0x3DC816. In the 7 by 5 and 6 by 6 pictures each channel stays within its
    // own byte, which an exact comparison of pixels needs.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint32_t>((30 + 31 * x) << 16 | (200 - 29 * y) << 8 | (17 * (x + y) + 5)));
    return pixels;
}

// The pixels of a PNG (0xRRGGBB, top row first); empty when it is not a PNG cairo reads.
std::vector<uint32_t> PngPixels(const std::string& png, int& width, int& height) {
    // The read position in the PNG bytes, moved on by the callback at each call.
    struct Source {
        const std::string* bytes;
        size_t at;
    } source{&png, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* src = static_cast<Source*>(closure);
            // A request for more bytes than are left is an error, not a short read. The position
            // never passes the end, so the subtraction cannot wrap.
            if (src->bytes->size() - src->at < length) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, src->bytes->data() + src->at, length);
            src->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &source);
    std::vector<uint32_t> pixels;
    // Set before the status is checked, so data that cairo cannot read gives 0 by 0 and no pixels.
    width = height = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        width = cairo_image_surface_get_width(s);
        height = cairo_image_surface_get_height(s);
        // A row in memory may be longer than its pixels need, so rows are stepped by the stride
        // and not by width * 4.
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t p;
                // Cairo stores such a pixel as one 32-bit number in the machine's byte order.
                // Copying it whole gives 0xRRGGBB on any machine, and the mask drops the top byte,
                // which holds alpha or nothing.
                std::memcpy(&p, data + y * stride + x * 4, 4);
                pixels.push_back(p & 0xFFFFFF);
            }
    }
    // The pixel data belongs to the surface, so it is released only after the copy. Cairo also
    // allows this call on a surface in an error state.
    cairo_surface_destroy(s);
    return pixels;
}

// The manifest item of `href`, "" when there is none.
std::string ManifestItem(const std::string& opf, const std::string& href) {
    // The closing quote keeps a longer name that starts the same way from matching. From there the
    // search goes back to "<" and on to ">", so the whole tag is returned whatever the order of
    // its attributes.
    const size_t at = opf.find("href=\"" + href + "\"");
    if (at == std::string::npos) return "";
    const size_t start = opf.rfind('<', at);
    return opf.substr(start, opf.find('>', at) - start + 1);
}

}  // namespace

// A BMP picture reaches the EPUB as a PNG of its own pixels (a 24-bit file with padded rows
// written bottom up, an 8-bit paletted one written top down); a damaged BMP leaves the
// renderer's copy in its place, and the book still converts and passes epubcheck.
TEST(BookIdentity, ABmpPictureBecomesAPngOfItsOwnPixels) {
    struct Picture {
        const char* what;
        int width, height;
        bool paletted, damaged;
    };
    // Seven 24-bit pixels take 21 bytes, so each row is padded to 24. The paletted picture has
    // only 36 pixels, so its colours fit a palette of 256. The damaged one has rows of 72 bytes,
    // so the 12 bytes cut off below are four pixels of the last stored row.
    const Picture pictures[] = {
        {"24-bit, bottom up", 7, 5, false, false},
        {"8-bit paletted, top down", 6, 6, true, false},
        {"damaged: its last bytes missing", 24, 48, false, true},
    };
    testsupport::MobiBook book;
    book.html = "<html><head><guide></guide></head><body><h1>Bitmaps</h1>";
    int index = 0;
    for (const Picture& p : pictures) {
        std::string bmp = testsupport::Bmp(p.width, p.height, Pattern(p.width, p.height), p.paletted);
        if (p.damaged) {
            // Part of the last row missing, the header's file size made to agree so that the
            // page still takes the picture.
            bmp.resize(bmp.size() - 12);
            // Bytes 2 to 5 of a BMP hold the file size, lowest byte first: a size of 3000 is
            // stored as B8 0B 00 00. This must come after the resize, since it writes the new
            // size.
            for (int i = 0; i < 4; ++i) bmp[static_cast<size_t>(2 + i)] = static_cast<char>(bmp.size() >> (8 * i));
        }
        book.images.push_back(bmp);
        char rec[8];
        // The number is raised before it is printed, so the first picture is 00001. It matches the
        // picture just added to the list, and the two must stay in step.
        std::snprintf(rec, sizeof rec, "%05d", ++index);
        book.html += std::string("<p>Picture ") + p.what + ".</p><p><img recindex=\"" + rec + "\"></p>";
    }
    book.html += "<p>The end.</p></body></html>";
    support::TempDir dir;
    const std::string path = Convert(dir, book, "bitmaps");
    ASSERT_FALSE(path.empty());
    const support::Epub epub(path);
    const std::string opf = epub.Read("OEBPS/content.opf");
    std::vector<std::string> names;
    for (const std::string& name : epub.Names())
        if (name.rfind("OEBPS/images/", 0) == 0) names.push_back(name);
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.what);
        const std::vector<uint32_t> expected = Pattern(p.width, p.height);
        int matches = 0;
        for (const std::string& name : names) {
            int w = 0, h = 0;
            // PngPixels has to come first, since it fills in w and h for the tests after it. The
            // size is compared as well because a flat list of pixels does not show where rows end.
            // A JPEG gives an empty list and is passed over.
            if (PngPixels(epub.Read(name), w, h) != expected || w != p.width || h != p.height) continue;
            ++matches;
            // Dropping the six characters of "OEBPS/" gives the href as the manifest writes it,
            // relative to the package document.
            EXPECT_NE(ManifestItem(opf, name.substr(6)).find("media-type=\"image/png\""), std::string::npos)
                << ManifestItem(opf, name.substr(6));
        }
        EXPECT_EQ(matches, p.damaged ? 0 : 1);
    }
    // The damaged picture keeps the renderer's copy: three pictures, one of them a JPEG.
    EXPECT_EQ(names.size(), 3u);
    int jpegs = 0;
    // Each comparison adds 1 or 0 to the count.
    for (const std::string& name : names)
        jpegs += ManifestItem(opf, name.substr(6)).find("media-type=\"image/jpeg\"") != std::string::npos;
    EXPECT_EQ(jpegs, 1);
    // Needs Java and epubcheck at this path on the machine that runs the test.
    const auto check = support::RunProgram({"java", "-jar", "/usr/bin/epubcheck", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // The exit code alone can be 0 when there are only warnings, so the message is checked too.
    EXPECT_NE(check.output.find("No errors or warnings detected"), std::string::npos) << check.output;
}
