// SPDX-License-Identifier: GPL-3.0-or-later
// make_fuzz_seeds MOBIFOLDER MARKUPFOLDER PDFFOLDER RECORDFOLDER: writes small valid inputs for the
// harnesses to start from (the fuzz script adds the corpus's real books).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/PdfFixture.h"
#include "tests/support/MobiBookWriter.h"
#include "tools/pagerecord/HtmlTree.h"
#include "tools/pagerecord/TextPlaces.h"
#include "tests/support/TestImages.h"

namespace fs = std::filesystem;

namespace {

// Builds small seeds folder by folder and stores them through Write, which overwrites a file of
// the same name. Books and PDFs come from the test support writers, records and page trees from
// the pagerecord serializers. The same markups feed both the books and the markup files. A seed
// made of two parts, such as a record and its page text, joins them with one NUL byte.
void Write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

const std::vector<std::string>& Markups() {
    static const std::vector<std::string> markups = {
        "<html><head><title>t</title></head><body><h1>Chapter</h1><p>Text <b>bold</b> <i>it</i>.</p></body></html>",
        "<p>Before</p><img recindex=\"00001\"><mbp:pagebreak/><p align=\"center\"><font size=\"+2\">Title</font></p>",
        "<table><tr><td colspan=\"2\" "
        "rowspan=\"3\">a</td><td>b</td></tr><tr><th>c</th></tr><caption>x</caption></table>",
        "<p><a href=\"#n1\" id=\"r1\">1</a></p><p id=\"n1\"><a "
        "href=\"part00000.html#r1\">back</a></p><ul><li>one</li></ul>",
        "<svg><image xlink:href=\"resource00000.png\"/></svg><div style=\"font-weight:bold;font-size:200%\">Big</div>",
    };
    return markups;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_fuzz_seeds MOBIFOLDER MARKUPFOLDER PDFFOLDER RECORDFOLDER TREEFOLDER\n");
        return 2;
    }
    // Opening a file for writing does not create its folder, so the folders come first; one that
    // already exists is no error.
    for (int i = 1; i < argc; ++i) fs::create_directories(argv[i]);
    const std::vector<std::string> images = {testsupport::PngHeader(40, 30), testsupport::GifHeader(8, 8)};
    for (std::size_t i = 0; i < Markups().size(); ++i) {
        // Books 1 and 3 get an empty title, the others "Seed", so both cases are covered. The
        // second markup names a picture by recindex, so the images go in as well.
        Write(fs::path(argv[1]) / ("book" + std::to_string(i) + ".mobi"),
              testsupport::MobiFileBytes({.title = i % 2 ? "" : "Seed", .html = Markups()[i], .images = images}));
        // The NUL is a one-character std::string because inside a literal it would end the C
        // string and be lost.
        Write(fs::path(argv[2]) / ("markup" + std::to_string(i) + ".html"),
              ".c{font-weight:bold}" + std::string(1, '\0') + Markups()[i]);
    }

    const fs::path pdfs = argv[3];
    Write(pdfs / "minimal.pdf", fixture::MinimalPdf("/Title (Seed) /Language (de)", "Hello"));
    // Two by two pixels of three 8-bit components need 2 * 2 * 3 = 12 bytes, so the data's length
    // must follow any change of these values.
    Write(pdfs / "image.pdf",
          fixture::PdfWithImage("Hello", "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                std::string(12, '\x55')));
    {
        // A page for the page text reader: every text operator it reads, over a font with a
        // ToUnicode map and a two-byte CID font like the renderer's, the content as it is.
        const std::string byteMap =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapType 2 def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfrange <20> <7E> <0020> endbfrange\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end\n";
        const std::string pairMap =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapType 2 def\n"
            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n1 beginbfrange <0020> <007E> <0020> "
            "endbfrange\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
        // The first text is flipped by cm and again by Tm, so it stands upright: Td's -2000
        // becomes 2000, then 0.768 * 2000 - 1095.7 = 440.3, then 832.25 - 0.75 * 440.3, about 502.
        // Further on, \101 is octal for A, and the odd last digit of <41 42 4> is read as 40, an
        // @.
        const std::string content =
            "/G gs 0.75 0 0 -0.75 9.75 832.25 cm q 0.768 0 0 0.768 0 -1095.7 cm BT /H 23 Tf 1 0 0 -1 0 0 Tm "
            "448.8 -2000 Td <0048> Tj 10.75 0 Td <0069> Tj ET Q BT /F1 12 Tf 14 TL 72 700 Td [(Ke) -120 (rn)] TJ "
            "(Next) ' 2 0.5 (Spaced) \" 0 -12 TD 1.5 Tc 4 Tw 80 Tz 5 Ts 3 Tr (a \\(b\\) \\101) Tj T* <41 42 4> Tj "
            "ET 0.5 g 10 10 m 100 10 l S % comment\n";
        // The references rely on the order of this list, whose first entry is object 5: F1 is 5
        // with its map 6, H is 7 with its CID font 8 and map 9, G is 10 and the content 11.
        Write(pdfs / "text-operators.pdf",
              fixture::PdfWithPage(
                  "/Resources << /Font << /F1 5 0 R /H 7 0 R >> /ExtGState << /G 10 0 R >> >> /Contents 11 0 R",
                  {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
                   fixture::StreamObject("", byteMap),
                   "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [8 0 R] "
                   "/ToUnicode 9 0 R >>",
                   "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) "
                   "/Ordering (Identity) /Supplement 0 >> /DW 600 >>",
                   fixture::StreamObject("", pairMap), "<< /Type /ExtGState /ca 1 >>",
                   fixture::StreamObject("", content)}));
    }
    {
        fixture::PdfWriter writer((pdfs / "book.pdf").string());
        writer.SetTitleAuthor("Seed", "Author");
        writer.Heading("Chapter One", 20);
        writer.Paragraph("A paragraph that runs over more than one line, so that the line builder joins it again.", {},
                         15, 6, true);
        cairo_surface_t* picture = fixture::MakePicture(16, 12, 0.2, 0.4, 0.6, 1, 0.5);
        writer.Image(60, 300, 160, 120, picture);
        cairo_surface_destroy(picture);
        writer.Paragraph("Italic words end it.", {11, false, true});
        writer.Close();
    }

    // A record and the text it describes: a note marker linking to its note and back.
    const std::string page = "Tea was mentioned.\t1\tMore text.\nA second block.\n1.\tKransel, 1902. back";
    std::u32string text;
    pagerecord::AppendComparable(page, text);
    pagerecord::Record record;
    record.targets = {{16, {}}, {text.find(U"1.kransel"), {}}};
    // Places count characters of the comparable text, which drops blanks: "teawasmentioned." is 16
    // long, so the marker stands at 16. Its link covers one character and leads to target 1, the
    // note; the other covers the last four, "back", and leads to target 0.
    record.links = {{16, 1, 1, 0, {}}, {text.size() - 4, 4, 0, 0, {}}};
    pagerecord::FillKeys(record, text);
    Write(fs::path(argv[4]) / "notes.txt", pagerecord::Serialize(record) + std::string(1, '\0') + page);

    // A table of two rows of two cells, each row read back as one line.
    const std::string table = "Tea\tOrigin\nSencha Uji";
    // AppendComparable adds to the string it is given, so the notes' text has to go or the cells'
    // places would be shifted.
    text.clear();
    pagerecord::AppendComparable(table, text);
    pagerecord::Record cells;
    // The words are searched in lower case because the comparable text is folded.
    for (const auto& [at, row] : {std::pair{U"tea", true}, {U"origin", false}, {U"sencha", true}, {U"uji", false}}) {
        pagerecord::BlockStart cell{text.find(at), {}, pagerecord::BlockKind::Cell};
        cell.rowStart = row;
        // True for the first cell alone, as the list is empty only before the first push_back.
        cell.tableStart = cells.blockStarts.empty();
        cells.blockStarts.push_back(cell);
    }
    pagerecord::FillKeys(cells, text);
    Write(fs::path(argv[4]) / "table.txt", pagerecord::Serialize(cells) + std::string(1, '\0') + table);

    // Page trees, each with the text its PDF would hold.
    const std::pair<const char*, const char*> trees[] = {
        {"<body><h1 class=\"t\">Title</h1><p>One <i>two</i><br>three</p><hr><ol><li>item</li></ol></body>",
         "Title\nOne two\nthree\n1. item"},
        {"<body><table><tr><th colspan=\"2\">Head</th></tr><tr><td></td><td>cell</td></tr></table>"
         "<p lang=\"zh\"><ruby>漢<rt>kan</rt></ruby>\xF0\xA6\xAE\xBC</p><pre>a\n b</pre></body>",
         "Head\ncell\n漢kan\na b"},
        {"<head><style>.c { page-break-before: always }</style></head><body><div class=\"c\"><p id=\"a\">A <a "
         "href=\"#b\">to b</a></p></div><div class=\"c\"><p id=\"b\">B <a href=\"https://x.org/\">x</a></p><img "
         "src=\"p.gif\" alt=\"P\"></div></body>",
         "A to b\nB x"},
    };
    int n = 0;
    // Numbering starts at 1, giving tree1.txt to tree3.txt. The empty cell and the picture stay in
    // the trees but have no words in the text beside them.
    for (const auto& [html, text] : trees)
        Write(fs::path(argv[5]) / ("tree" + std::to_string(++n) + ".txt"),
              pagerecord::SerializeTree(pagerecord::ParsePage(html).tree) + std::string(1, '\0') + text);
    return 0;
}
