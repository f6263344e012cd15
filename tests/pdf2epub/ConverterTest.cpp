// SPDX-License-Identifier: GPL-3.0-or-later
// Runs Pdf2Epub on small generated PDFs and checks the book it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/PdfFixture.h"
#include "tests/support/EpubReader.h"

using fixture::PdfWriter;
using fixture::Style;
using support::Epub;
using support::Occurrences;

using support::TempDir;

namespace {

// The two sentences differ and each is too long for one line, so finding one whole inside a single
// <p> shows that its lines were joined again.
const std::string kSentenceA =
    "It is a truth universally acknowledged that a single man in possession of a good fortune must be in want "
    "of a wife, however little known the feelings or views of such a man may be on his first entering a neighbourhood.";
const std::string kSentenceB =
    "This truth is so well fixed in the minds of the surrounding families that he is considered as the rightful "
    "property of some one or other of their daughters, and they talk of little else for many weeks together "
    "while the autumn rain falls on the quiet lanes of the county and the evenings draw in.";

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. After a failed
// run the caller therefore goes on, and its own checks on the missing book fail too.
std::string Convert(const std::string& pdf, const std::string& epub) {
    support::RunResult r = support::RunProgram({support::Pdf2EpubPath(), pdf, epub});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Collapses runs of white space, so paragraphs can be compared as text.
std::string Squeeze(const std::string& s) { return std::regex_replace(s, std::regex("\\s+"), " "); }

}  // namespace

// Three heading sizes stand for three levels: 20 becomes h1, 15 h2 and 13 h3. Each h1 opens a new
// content document, while the lower levels stay in their chapter.
TEST(Converter, ParagraphsRejoinAcrossLinesAndPagesAndHeadingsGetLevels) {
    TempDir dir;
    {
        // The writer lives in a block of its own so that it is gone, and the PDF complete, before
        // Convert reads the file. The other tests that use PdfWriter do the same.
        PdfWriter pdf(dir / "book.pdf");
        pdf.SetTitleAuthor("A Test Book", "Ann Author");
        pdf.Heading("Chapter One", 20);
        pdf.Heading("The First Part", 15);
        pdf.Paragraph(kSentenceA, {}, 16);
        pdf.Heading("A Small Heading", 13);
        pdf.Paragraph(kSentenceA, {}, 16);
        // Only 20 units are left above the bottom edge, too few for the whole of kSentenceB. Its
        // two parts must come out as one of the two matches counted below.
        pdf.Cursor() = PdfWriter::kBottom - 20;  // this paragraph runs over the page end
        pdf.Paragraph(kSentenceB, {}, 16);
        pdf.Paragraph(kSentenceA, {}, 16);
        pdf.NextPage();
        pdf.Heading("Chapter Two", 20);
        pdf.Paragraph(kSentenceB, {}, 16);
    }
    Convert(dir / "book.pdf", dir / "book.epub");
    Epub epub(dir / "book.epub");
    ASSERT_TRUE(epub.Ok());
    std::string text = Squeeze(epub.SpineText());
    EXPECT_EQ(Occurrences(text, "<p>" + kSentenceA + "</p>"), 3) << text;
    EXPECT_EQ(Occurrences(text, "<p>" + kSentenceB + "</p>"), 2) << text;
    // Three of one sentence and two of the other make five. A paragraph cut at the page end, or a
    // heading written as a paragraph, would raise the count.
    EXPECT_EQ(Occurrences(text, "<p>"), 5);
    EXPECT_NE(text.find(">Chapter One</h1>"), std::string::npos);
    EXPECT_NE(text.find(">The First Part</h2>"), std::string::npos);
    EXPECT_NE(text.find(">A Small Heading</h3>"), std::string::npos);
    EXPECT_NE(text.find(">Chapter Two</h1>"), std::string::npos);
    // One content document per chapter, and the contents nest the lower levels.
    EXPECT_EQ(epub.Count("OEBPS/text/ch"), 2);
    std::string nav = Squeeze(epub.Read("OEBPS/nav.xhtml"));
    // The h2 in the link is an id, not a level. Ids count the headings through the whole book:
    // Chapter One is the first, The First Part h2, A Small Heading the third, and Chapter Two h4
    // although it stands in another file.
    EXPECT_NE(nav.find("Chapter One</a> <ol> <li><a href=\"text/ch0001.xhtml#h2\">The First Part</a> <ol> <li>"),
              std::string::npos)
        << nav;
    // A chapter without lower headings closes its list item at once, with no empty <ol> inside it.
    EXPECT_NE(nav.find("<li><a href=\"text/ch0002.xhtml#h4\">Chapter Two</a></li>"), std::string::npos) << nav;
    std::string ncx = epub.Read("OEBPS/toc.ncx");
    // One entry for each of the four headings, whatever its level, and each one closed.
    EXPECT_EQ(Occurrences(ncx, "<navPoint "), 4);
    EXPECT_EQ(Occurrences(ncx, "</navPoint>"), 4);
}

// Four line ends, two outcomes. "inter-" and "esting" lose the hyphen, while "well-known",
// "1850-1851" and "Mary-Anne" keep it. In each case the halves must meet without a space.
TEST(Converter, LineEndHyphensAreMendedOrKept) {
    TempDir dir;
    {
        PdfWriter pdf(dir / "hyphen.pdf");
        // Holds "interesting" unbroken, so the book itself shows that the word split below is
        // written without a hyphen.
        pdf.Paragraph("Nothing in the whole house was as interesting to the children as the old clock.", {}, 16);
        pdf.Line("The evening was long, and the talk was very inter-", {}, 16);
        pdf.Line("esting for all of the many guests, and a truly well-");
        pdf.Line("known tale was told by the old fire in the year 1850-");
        pdf.Line("1851 by all our friends and good neighbours, like Mary-");
        pdf.Line("Anne came home.", {}, 0, false);
    }
    Convert(dir / "hyphen.pdf", dir / "hyphen.epub");
    std::string text = Squeeze(Epub(dir / "hyphen.epub").SpineText());
    EXPECT_NE(text.find("<p>The evening was long, and the talk was very interesting for all of the many guests, and a "
                        "truly well-known tale was told by the old fire in the year 1850-1851 by all our friends and "
                        "good neighbours, like Mary-Anne came home.</p>"),
              std::string::npos)
        << text;
}

TEST(Converter, BoldAndItalicAreKept) {
    TempDir dir;
    {
        PdfWriter pdf(dir / "style.pdf");
        double x = PdfWriter::kLeft, y = pdf.Cursor();
        // Draws one run and moves x on by its measured width, so that runs of different styles
        // follow each other on one line. The spaces belong to the plain runs, which is why the
        // expected tags close tightly around the words.
        auto put = [&](const std::string& s, Style st) {
            pdf.Text(x, y, s, st);
            x += pdf.TextWidth(s, st);
        };
        put("Plain words, ", {});
        put("strong words", Style{11, true, false});
        put(" and ", {});
        put("slanted words", Style{11, false, true});
        put(" then ", {});
        put("both", Style{11, true, true});
        put(".", {});
    }
    Convert(dir / "style.pdf", dir / "style.epub");
    std::string text = Epub(dir / "style.epub").SpineText();
    // The whole paragraph is compared, so the nesting is fixed too: <b> goes outside <i>.
    EXPECT_NE(text.find("<p>Plain words, <b>strong words</b> and <i>slanted words</i> then <b><i>both</i></b>.</p>"),
              std::string::npos)
        << text;
}

TEST(Converter, RunningHeadersAndPageNumbersAreDropped) {
    TempDir dir;
    std::string body;
    // Eight rounds of both sentences make one paragraph long enough for at least three pages. It
    // contains no digits, so any page number found in the text later can only come from the
    // furniture.
    for (int i = 0; i < 8; ++i) body += kSentenceA + " " + kSentenceB + " ";
    // Drops the space after the last sentence; otherwise the body could not equal the text inside
    // <p>.
    body.pop_back();
    int pages = 0;
    {
        PdfWriter pdf(dir / "furniture.pdf");
        // Has to be set before the paragraph is drawn, since it is called as pages begin. It also
        // records the last page number, which the checks after the block need.
        pdf.onPageStart = [&](int page) {
            pdf.Text(PdfWriter::kLeft, 30, "A Tale of Two Tests", Style{9});
            pdf.Text(PdfWriter::kWidth / 2, 575, std::to_string(page + 10), Style{9});
            pages = page;
        };
        pdf.Paragraph(body, {}, 0, 0, true);
    }
    // Headers and page numbers stand out by coming back on page after page, so a shorter book
    // would prove little. With three pages the loop below looks for 11, 12 and 13.
    ASSERT_GE(pages, 3);
    Convert(dir / "furniture.pdf", dir / "furniture.epub");
    std::string text = Squeeze(Epub(dir / "furniture.epub").SpineText());
    EXPECT_EQ(text.find("A Tale of Two Tests"), std::string::npos);
    for (int page = 1; page <= pages; ++page)
        EXPECT_EQ(text.find(std::to_string(page + 10)), std::string::npos) << page;
    // The justified paragraph runs on over the page ends, without the furniture.
    EXPECT_NE(text.find("<p>" + body + "</p>"), std::string::npos) << text;
}

// A book longer than the sample of pages read first: the pages sampled and the pages read
// after them come out together in page order, each once. Books of up to a sample's pages
// (read whole in the first pass) are the other tests' books.
TEST(Converter, PagesSampledAndPagesReadLaterKeepTheirOrder) {
    TempDir dir;
    constexpr int kPages = 131;  // a sample of every second page, and one page over
    // A word of its own on each page, letters only, so that no page looks like another's furniture.
    auto marker = [](int page) {
        // Counts in base 26 with letters: page 0 gives qxaa, page 25 qxaz, page 26 qxba and the
        // last, page 130, qxfa. The markers stay different up to 676 pages.
        return std::string("qx") + static_cast<char>('a' + page / 26 % 26) + static_cast<char>('a' + page % 26);
    };
    {
        PdfWriter pdf(dir / "long.pdf");
        for (int page = 0; page < kPages; ++page) {
            // The writer already starts on a page, so only the later rounds ask for a new one;
            // doing so in the first round would put an empty page in front.
            if (page > 0) pdf.NextPage();
            pdf.Paragraph("The word of this page is " + marker(page) + ", and the page ends with it.", {}, 16);
        }
    }
    Convert(dir / "long.pdf", dir / "long.epub");
    Epub epub(dir / "long.epub");
    ASSERT_TRUE(epub.Ok());
    const std::string text = Squeeze(epub.SpineText());
    size_t at = 0;
    for (int page = 0; page < kPages; ++page) {
        // Must match the sentence drawn above letter for letter.
        const std::string paragraph = "The word of this page is " + marker(page) + ", and the page ends with it.";
        // Catches a page that was read in both passes; the ordered search below would not notice
        // the second copy.
        EXPECT_EQ(Occurrences(text, marker(page)), 1) << marker(page);
        // The search starts where the previous page's paragraph ended, so a page that came out too
        // early is not found. The ASSERT stops there, because the next position would be
        // meaningless.
        const size_t found = text.find(paragraph, at);
        ASSERT_NE(found, std::string::npos) << "page " << page + 1 << " missing or out of order";
        at = found + paragraph.size();
    }
}

TEST(Converter, ImagesAreStoredOnceAndPlacedInTheTextWithTheCoverFirst) {
    TempDir dir;
    // The test owns these surfaces and frees them after the writer's block has ended, when nothing
    // draws from them any more.
    cairo_surface_t* cover = fixture::MakePicture(300, 420, 0.2, 0.3, 0.8);
    cairo_surface_t* map = fixture::MakePicture(120, 80, 0.9, 0.1, 0.1, 5);
    cairo_surface_t* seal = fixture::MakePicture(120, 80, 0.9, 0.1, 0.1, 40);      // same size and colour, other pixels
    cairo_surface_t* glass = fixture::MakePicture(60, 60, 0.1, 0.1, 0.9, 0, 0.5);  // see-through
    {
        PdfWriter pdf(dir / "images.pdf");
        // A picture that fills the first page is what the converter is expected to take as the
        // cover.
        pdf.Image(0, 0, PdfWriter::kWidth, PdfWriter::kHeight, cover);
        pdf.NextPage();
        pdf.Heading("Maps", 20);
        pdf.Paragraph("Before the map.", {}, 16);
        pdf.Image(PdfWriter::kLeft, pdf.Cursor(), 160, 100, map);
        // Moves the cursor past the picture by hand: 100 for its height and 20 for a gap. Without
        // this the next paragraph would be drawn over it.
        pdf.Cursor() += 120;
        pdf.Paragraph("After the map.", {}, 16);
        pdf.NextPage();
        pdf.Paragraph("The same map again.", {}, 16);
        // The same pixels at half the size. The drawn size must not make it a second stored image.
        pdf.Image(PdfWriter::kLeft, pdf.Cursor(), 80, 50, map);
        pdf.Cursor() += 70;
        pdf.Image(PdfWriter::kLeft, pdf.Cursor(), 160, 100, seal);
        pdf.Cursor() += 120;
        pdf.Paragraph("The end.", {}, 16);
        pdf.Image(PdfWriter::kLeft, pdf.Cursor(), 60, 60, glass);
    }
    for (auto* s : {cover, map, seal, glass}) cairo_surface_destroy(s);
    Convert(dir / "images.pdf", dir / "images.epub");
    Epub epub(dir / "images.epub");
    // Five pictures are drawn but four are stored: the cover, the map once, the seal and the
    // glass.
    EXPECT_EQ(epub.Count("OEBPS/images/"), 4);
    int png = 0;
    // The length test comes first because size() - 4 would wrap round for a shorter name. Each
    // match adds 1.
    for (auto& name : epub.Names()) png += name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    EXPECT_EQ(png, 1);  // only the see-through picture needs PNG
    std::string opf = epub.Read("OEBPS/content.opf");
    EXPECT_EQ(Occurrences(opf, "properties=\"cover-image\""), 1);
    // The line break is part of the search, so nothing may stand in the spine before the cover.
    EXPECT_NE(opf.find("<spine toc=\"ncx\">\n<itemref idref=\"cover\"/>"), std::string::npos) << opf;
    std::string text = Squeeze(epub.Read("OEBPS/text/ch0001.xhtml"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        text, m,
        std::regex("Before the map\\.</p> <div class=\"image\"><img src=\"([^\"]+)\"[^>]*/></div> <p>After the map")))
        << text;
    // Copied out because the next search reuses m and would overwrite the map's file name.
    std::string mapSrc = m[1];
    EXPECT_EQ(Occurrences(text, "src=\"" + mapSrc + "\""), 2);
    // Passes over the first picture after "again.", which is the repeated map, and captures the
    // second, the seal.
    ASSERT_TRUE(std::regex_search(text, m,
                                  std::regex("again\\.</p> <div class=\"image\"><img src=\"[^\"]+\"[^>]*/></div> <div "
                                             "class=\"image\"><img src=\"([^\"]+)\"[^>]*/></div> <p>The end")))
        << text;
    // The seal has the map's size and colour, so telling pictures apart by those alone would merge
    // the two and fail here.
    EXPECT_NE(m[1], mapSrc);
}

// Each case puts its entries in the PDF's information dictionary and reads them back from the
// package file. An absent or malformed language becomes "en", and characters that are markup in
// XML come out escaped.
TEST(Converter, MetadataComesFromTheDocumentInformation) {
    struct Case {
        const char* name;
        std::string info;
        const char* title;
        const char* creator;  // "" for none
        const char* language;
    };
    const Case cases[] = {
        {"custom language key", "/Title (Der Zauberberg) /Author (T. M.) /Language (de-AT)", "Der Zauberberg", "T. M.",
         "de-AT"},
        {"no language", "/Title (Plain) /Author (Someone)", "Plain", "Someone", "en"},
        {"malformed language", "/Title (Odd) /Language (not a tag!)", "Odd", "", "en"},
        {"markup in title", "/Title (Fish & Chips <2>) /Language (fr)", "Fish &amp; Chips &lt;2&gt;", "", "fr"},
        {"no title", "/Producer (x)", "notitle", "", "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no book from an earlier one can satisfy the checks.
        TempDir dir;
        support::WriteFile(dir / "notitle.pdf", fixture::MinimalPdf(c.info, "Hello there."));
        // The input and output names differ on purpose. In the case without a title the expected
        // "notitle" can only come from the PDF's file name, not from out.epub.
        Convert(dir / "notitle.pdf", dir / "out.epub");
        Epub epub(dir / "out.epub");
        std::string opf = epub.Read("OEBPS/content.opf");
        EXPECT_NE(opf.find(std::string("<dc:title id=\"title\">") + c.title + "</dc:title>"), std::string::npos) << opf;
        // An unknown author must leave the element out altogether, not write an empty one.
        if (*c.creator)
            EXPECT_NE(opf.find(std::string("<dc:creator id=\"creator1\">") + c.creator + "</dc:creator>"),
                      std::string::npos)
                << opf;
        else
            EXPECT_EQ(opf.find("<dc:creator"), std::string::npos) << opf;
        EXPECT_NE(opf.find(std::string("<dc:language>") + c.language + "</dc:language>"), std::string::npos) << opf;
        // The identifier differs from book to book, so only its form is checked: 36 hexadecimal
        // digits and hyphens after urn:uuid:.
        EXPECT_TRUE(
            std::regex_search(opf, std::regex("<dc:identifier id=\"bookid\">urn:uuid:[0-9a-f-]{36}</dc:identifier>")));
        EXPECT_NE(epub.SpineText().find("Hello there."), std::string::npos);
    }
}

TEST(Converter, UnreadableInputFailsWithOneLineAndLeavesNothing) {
    std::string goodPdf = fixture::MinimalPdf("/Title (T)", "Some text.");
    struct Case {
        const char* name;
        bool create;
        std::string bytes;
    };
    // The random bytes are built with an explicit length because they contain a zero byte, which
    // would otherwise end the string early. The truncated case keeps the first 120 bytes of a
    // readable PDF, so it begins correctly and fails only further in.
    const Case cases[] = {
        {"missing file", false, ""},
        {"empty file", true, ""},
        {"random bytes", true, std::string("\x8f\x01\xff\x10garbage\x00\x13", 14) + std::string(3000, '\x5a')},
        {"plain text", true, "This is not a PDF at all.\n"},
        {"truncated PDF", true, goodPdf.substr(0, 120)},
        {"zip archive", true, std::string("PK\x03\x04", 4) + std::string(200, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The book gets a folder of its own, apart from the input. If that folder is empty
        // afterwards, neither a book nor a partly written file was left.
        std::filesystem::create_directory(dir.Dir() / "out");
        if (c.create) support::WriteFile(dir / "in.pdf", c.bytes);
        support::RunResult r =
            support::RunProgram({support::Pdf2EpubPath(), dir / "in.pdf", (dir.Dir() / "out" / "book.epub").string()});
        EXPECT_NE(r.exitCode, 0);
        // rfind with position 0 matches only at the start of the output, so nothing may be printed
        // before the message.
        EXPECT_EQ(r.output.rfind("Pdf2Epub: cannot read PDF", 0), 0u) << r.output;
        // Exactly one line break: the message is a single line, and it does end.
        EXPECT_EQ(Occurrences(r.output, "\n"), 1) << r.output;
        EXPECT_TRUE(std::filesystem::is_empty(dir.Dir() / "out"));
    }
}

TEST(Converter, UnwritableTargetFailsAndLeavesNothing) {
    TempDir dir;
    support::WriteFile(dir / "in.pdf", fixture::MinimalPdf("/Title (T)", "Some text."));
    // The input is readable here, so the failure must be reported as one of writing, not of
    // reading.
    support::RunResult missingFolder =
        support::RunProgram({support::Pdf2EpubPath(), dir / "in.pdf", dir / "no/such/folder/book.epub"});
    EXPECT_NE(missingFolder.exitCode, 0);
    EXPECT_EQ(missingFolder.output.rfind("Pdf2Epub: cannot write", 0), 0u) << missingFolder.output;
    // A folder already has the target's name. The run must fail and put nothing inside it.
    std::filesystem::create_directory(dir.Dir() / "taken.epub");
    support::RunResult folderTarget =
        support::RunProgram({support::Pdf2EpubPath(), dir / "in.pdf", dir / "taken.epub"});
    EXPECT_NE(folderTarget.exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Dir() / "taken.epub"));
    // Counts what lies beside the target after both failed runs. A temporary file left there, or a
    // "no" folder created for the first target, would make it three.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) entries += e.is_regular_file() || e.is_directory();
    EXPECT_EQ(entries, 2);  // the input and the folder, no scratch left behind
    // The output path is missing, which must also end with a failing exit code.
    EXPECT_NE(support::RunProgram({support::Pdf2EpubPath(), dir / "in.pdf"}).exitCode, 0);  // wrong usage
}

TEST(Converter, BookPassesEpubcheck) {
    TempDir dir;
    cairo_surface_t* picture = fixture::MakePicture(200, 120, 0.1, 0.6, 0.2);
    {
        PdfWriter pdf(dir / "check.pdf");
        pdf.SetTitleAuthor("Check & <Verify>", "A. Writer");
        // XML 1.0 does not allow this character even when escaped, so it has to be removed for the
        // content documents to parse.
        pdf.Heading("Part \x01One", 20);  // a control character must not reach the XHTML
        pdf.Heading("Section", 13);       // a level skipped on the way down
        // The ampersand and the angle brackets must be escaped in the text, as in the title above;
        // left raw they would break the XHTML.
        pdf.Paragraph(kSentenceA + " Fish & chips < 3 > 2.", {}, 16);
        pdf.Image(PdfWriter::kLeft, pdf.Cursor(), 200, 120, picture);
        pdf.Cursor() += 140;
        pdf.Paragraph(kSentenceB, {}, 16);
        pdf.NextPage();
        pdf.Heading("Part Two", 20);
        pdf.Paragraph(kSentenceB, {}, 16);
    }
    cairo_surface_destroy(picture);
    Convert(dir / "check.pdf", dir / "check.epub");
    Epub epub(dir / "check.epub");
    ASSERT_TRUE(epub.Ok());
    ASSERT_FALSE(epub.Names().empty());
    // The EPUB container format requires mimetype to be the first entry of the archive.
    EXPECT_EQ(epub.Names().front(), "mimetype");
    support::RunResult check = support::RunProgram({"java", "-jar", "/usr/bin/epubcheck", dir / "check.epub"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Checked as well as the exit code, because warnings alone need not change that code.
    EXPECT_NE(check.output.find("No errors or warnings detected"), std::string::npos) << check.output;
}
