// SPDX-License-Identifier: GPL-3.0-or-later
// The check of the book's identity: the metadata fields and contents entries the book's page
// carries against the EPUB's package and navigation documents.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "bookcheck/BookCheck.h"
#include "bookcheck/BookIdentity.h"
#include "tools/pagerecord/PageHeadData.h"

namespace fs = std::filesystem;

namespace {

// Compares what a book's page says of itself with what an EPUB holds, by writing both to a
// temporary folder and looking at the figures that come back. Opf and Nav build the two XML
// documents, WriteEpub zips them, and CheckIdentity reads that archive beside a page whose head
// came from MetadataElement and ContentsElement. Two further tests need no archive: one sets the
// figures by hand to see how losses are worded and weighed, the other shifts the start of the body
// around fixed offsets and reads the page back with ReadPageHead.
std::string Opf(const std::string& metadata) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           metadata + "</metadata></package>";
}

// The landmarks list holds "Part One" whatever titles are passed in. With the toc titles
// "Titlepage", "I", "I" it is the one place that title occurs, so a check that also searched the
// landmarks would keep 3 entries instead of 2.
std::string Nav(const std::vector<std::string>& titles) {
    std::string s =
        "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav epub:type=\"toc\"><ol>";
    for (const std::string& t : titles) s += "<li><a href=\"x.xhtml\">" + t + "</a></li>";
    return s +
           "</ol></nav><nav epub:type=\"landmarks\"><ol><li><a href=\"x.xhtml\">Part One</a></li></ol></nav>"
           "</body></html>";
}

// Must return void for the ASSERT macros to compile. A failed one leaves this helper alone; the
// calling test still runs on.
void WriteEpub(const fs::path& path, const std::string& opf, const std::string& nav) {
    int error = 0;
    // The cases share one path, so ZIP_TRUNCATE drops the entries of the case before.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"OEBPS/content.opf", &opf},
                                     std::pair<const char*, const std::string*>{"OEBPS/nav.xhtml", &nav}}) {
        // The final 0 leaves the buffer with the caller. libzip reads it as late as zip_close, so
        // the loop points at the caller's strings, which outlive that call, and not at local
        // copies.
        zip_source_t* source = zip_source_buffer(zip, text->data(), text->size(), 0);
        ASSERT_GE(zip_file_add(zip, name, source, 0), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

}  // namespace

TEST(BookIdentityCheck, CountsWhatIsKeptAndNamesWhatIsLost) {
    // Each subject counts as a field of its own: title, creator, publisher, two subjects, language
    // and ASIN make the 7 expected below.
    pagerecord::BookInfo book;
    book.title = "The Book of Tea";
    book.creators = {{"Okakura Kakuz\xC5\x8D", "aut", ""}};
    book.publisher = "Standard Ebooks";
    book.subjects = {"Tea", "Japan"};
    book.language = "en";
    book.asin = "B000ASIN01";
    const std::vector<pagerecord::ContentsEntry> contents = {
        {1, "a", "Titlepage"}, {1, "b", "Part One"}, {2, "c", "I"}};
    const fs::path dir = fs::path(testing::TempDir()) / "identity-check";
    fs::create_directories(dir);
    const fs::path page = dir / "book.html";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // page before the check opens it.
    std::ofstream(page) << "<html><head>" << pagerecord::MetadataElement(book) << pagerecord::ContentsElement(contents)
                        << "<title>x</title></head><body><p>text</p></body></html>";
    const std::string all =
        "<dc:title>The Book of Tea</dc:title><dc:creator>Okakura Kakuz\xC5\x8D</dc:creator>"
        "<dc:publisher>Standard Ebooks</dc:publisher><dc:subject>Tea</dc:subject>"
        "<dc:subject>Japan</dc:subject><dc:language>en</dc:language>"
        "<dc:identifier>B000ASIN01</dc:identifier>";
    struct Case {
        const char* what;
        std::string opf, nav;
        // Compared in order. Fields that can repeat are named with their value, as in subject
        // "Tea", the others by name alone.
        std::vector<std::string> lost;
        int entriesKept;
    } cases[] = {
        {"everything kept", Opf(all), Nav({"Titlepage", "Part One", "I"}), {}, 3},
        {"publisher and a subject lost, spacing differs",
         Opf("<dc:title>The  Book of  Tea</dc:title><dc:creator>Okakura Kakuz\xC5\x8D</dc:creator>"
             "<dc:subject>Japan</dc:subject><dc:language>en</dc:language><dc:identifier>B000ASIN01</dc:identifier>"),
         Nav({"TITLEPAGE", "Part One", "I"}),
         {"publisher", "subject \"Tea\""},
         3},
        // An entry only in the landmarks does not count; one title used once.
        {"contents entries lost", Opf(all), Nav({"Titlepage", "I", "I"}), {}, 2},
        {"no package at all",
         "",
         "",
         {"title", "creator \"Okakura Kakuz\xC5\x8D\"", "publisher", "subject \"Tea\"", "subject \"Japan\"", "language",
          "ASIN"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path epub = dir / "book.epub";
        WriteEpub(epub, c.opf, c.nav);
        const bookcheck::IdentityFigures f = bookcheck::CheckIdentity(page.string(), epub.string());
        EXPECT_EQ(f.bookFields, 7);
        // Ties the count to the names: with the publisher and one subject lost, 7 - 2 = 5 must be
        // kept.
        EXPECT_EQ(f.fieldsKept, 7 - static_cast<int>(c.lost.size()));
        EXPECT_EQ(f.lostFields, c.lost);
        EXPECT_EQ(f.bookEntries, 3);
        EXPECT_EQ(f.entriesKept, c.entriesKept);
    }
    // A page without the book's metadata or contents (from elsewhere) has nothing to lose.
    const fs::path plain = dir / "plain.html";
    std::ofstream(plain) << "<html><head><title>x</title></head><body><p>text</p></body></html>";
    // The EPUB here is the last case's, with both documents empty, so the zero can come only from
    // the page.
    const bookcheck::IdentityFigures none = bookcheck::CheckIdentity(plain.string(), (dir / "book.epub").string());
    EXPECT_EQ(none.bookFields + none.bookEntries, 0);
    fs::remove_all(dir);
}

TEST(BookIdentityCheck, LossesAreWarnings) {
    // Figures not set here keep their defaults, so only fields and entries can move the result
    // across the bar.
    BookCheckResult result;
    result.bChecked = true;
    result.nBookFields = 5;
    result.nFieldsKept = 5;
    result.nBookEntries = 4;
    result.nEntriesKept = 4;
    EXPECT_FALSE(result.BelowBar());
    EXPECT_EQ(DescribeCheck(result).find("lost"), std::string::npos) << DescribeCheck(result);
    // Two fields short of 5, matching the two names below; 3 of 4 entries gives the singular "1
    // contents entry".
    result.nFieldsKept = 3;
    result.lostFields = {"publisher", "date"};
    result.nEntriesKept = 3;
    EXPECT_TRUE(result.BelowBar());
    const std::string text = DescribeCheck(result);
    EXPECT_NE(text.find("metadata lost: publisher, date"), std::string::npos) << text;
    EXPECT_NE(text.find("1 contents entry lost"), std::string::npos) << text;
}

// The head ends at the page's first "<body", in any case, wherever it falls in the page's
// bytes (the page is read a piece at a time): what comes after it is the book's text, not its
// metadata.
TEST(BookIdentityCheck, TheHeadEndsAtTheBody) {
    pagerecord::BookInfo book;
    book.title = "Found Only In The Head";
    const std::string metadata = pagerecord::MetadataElement(book);
    const fs::path dir = fs::path(testing::TempDir()) / "identity-head";
    fs::create_directories(dir);
    const fs::path page = dir / "page.html";
    const std::string before = "<html><head><title>", after = "</title></head>";
    for (const size_t piece : {size_t{64} << 10, size_t{128} << 10}) {
        // "<body" is five bytes long: at piece - 5 it just fits before the boundary, at piece - 4
        // its "y" falls behind it, at piece - 1 only "<" comes before, and from piece on it lies
        // wholly behind.
        for (const size_t offset : {piece - 5, piece - 4, piece - 2, piece - 1, piece, piece + 1}) {
            for (const char* body : {"<body", "<BODY", "<Body"}) {
                for (const bool inHead : {true, false}) {
                    SCOPED_TRACE(std::to_string(offset) + " " + body + (inHead ? ", in the head" : ", in the body"));
                    std::string head = before + (inHead ? metadata : "");
                    // Pads the title so that the body tag starts exactly at offset. Without
                    // metadata, 65531 - 19 - 15 leaves 65497 letters. The sizes are unsigned, so
                    // the head must stay shorter than offset or the subtraction wraps.
                    head += std::string(offset - head.size() - after.size(), 'x') + after;
                    ASSERT_EQ(head.size(), offset);
                    std::ofstream(page, std::ios::binary | std::ios::trunc)
                        << head << body << "><p>text</p>" << (inHead ? "" : metadata) << "</body></html>";
                    const bookcheck::PageHead read = bookcheck::ReadPageHead(page.string());
                    // The same metadata placed after the body tag must leave hasInfo false and the
                    // title empty.
                    EXPECT_EQ(read.hasInfo, inHead);
                    EXPECT_EQ(read.book.title, inHead ? book.title : "");
                }
            }
        }
    }
    fs::remove_all(dir);
}
