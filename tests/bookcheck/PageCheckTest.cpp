// SPDX-License-Identifier: GPL-3.0-or-later
// The check in two steps (the page read on a thread of its own, then the EPUB): the same
// figures as the check in one step, a page that cannot be read, and a stop while the page is
// being read, after which no thread of the check is left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>

#include "tests/bookcheck/ZipWriter.h"
#include "bookcheck/BookCheck.h"
#include "tests/support/TestSupport.h"
#include "tools/pagerecord/PageHeadData.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using bookcheck_test::WriteZip;

std::string Xhtml(const std::string& body) {
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title></head><body>" +
           body + "</body></html>";
}

// An EPUB of two chapters that keeps all but one word, one paragraph and the publisher of the
// page below.
void WriteBook(const fs::path& folder) {
    pagerecord::BookInfo book;
    book.title = "The Small Book";
    book.creators = {{"A. Writer", "aut", ""}};
    book.publisher = "Small Press";
    const std::vector<pagerecord::ContentsEntry> contents = {{1, "one", "One"}, {1, "two", "Two"}};
    WriteFile(folder / "book.html",
              "<html><head>" + pagerecord::MetadataElement(book) + pagerecord::ContentsElement(contents) +
                  "<title>The Small Book</title></head><body><h1 id=\"one\">One</h1><p>First words here.</p>"
                  "<p>See <a href=\"#two\">two</a>.</p><h1 id=\"two\">Two</h1><p>Last words<br/>of all.</p>"
                  "<p>Lost paragraph.</p><img src=\"a.png\"/></body></html>");
    WriteZip(folder / "book.epub",
             {{"mimetype", "application/epub+zip"},
              {"META-INF/container.xml",
               "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
               "version=\"1.0\"><rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
               "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
              {"OEBPS/content.opf",
               "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
               "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>The Small Book</dc:title>"
               "<dc:creator>A. Writer</dc:creator></metadata><manifest>"
               "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>"
               "<item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
               "<item id=\"c2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
               "<item id=\"img\" href=\"a.png\" media-type=\"image/png\"/></manifest>"
               "<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>"},
              {"OEBPS/nav.xhtml", Xhtml("<nav epub:type=\"toc\"><ol><li><a href=\"ch1.xhtml#one\">One</a></li>"
                                        "<li><a href=\"ch2.xhtml#two\">Two</a></li></ol></nav>")},
              {"OEBPS/ch1.xhtml", Xhtml("<h1 id=\"one\">One</h1><p>First words here.</p>"
                                        "<p>See <a href=\"ch2.xhtml#two\">two</a>.</p>")},
              {"OEBPS/ch2.xhtml", Xhtml("<h1 id=\"two\">Two</h1><p>Last words<br/>of.</p><img src=\"a.png\"/>")},
              {"OEBPS/a.png", "png"}});
}

// Every figure of a check but its time.
void ExpectSameFigures(const BookCheckResult& a, const BookCheckResult& b) {
    EXPECT_EQ(a.bChecked, b.bChecked);
    EXPECT_EQ(a.strProblem, b.strProblem);
    EXPECT_EQ(a.nBookWords, b.nBookWords);
    EXPECT_EQ(a.nWordsFound, b.nWordsFound);
    EXPECT_EQ(a.nBookLinks, b.nBookLinks);
    EXPECT_EQ(a.nLinksKept, b.nLinksKept);
    EXPECT_EQ(a.nBrokenLinks, b.nBrokenLinks);
    EXPECT_EQ(a.nBookImages, b.nBookImages);
    EXPECT_EQ(a.nEpubImages, b.nEpubImages);
    EXPECT_EQ(a.nBookHeadings, b.nBookHeadings);
    EXPECT_EQ(a.nContentsEntries, b.nContentsEntries);
    EXPECT_EQ(a.bookBlocks.count, b.bookBlocks.count);
    EXPECT_EQ(a.bookBlocks.lineBreaks, b.bookBlocks.lineBreaks);
    EXPECT_EQ(a.epubBlocks.count, b.epubBlocks.count);
    EXPECT_EQ(a.epubBlocks.lineBreaks, b.epubBlocks.lineBreaks);
    EXPECT_EQ(a.bEpubReadable, b.bEpubReadable);
    EXPECT_EQ(a.nBookFields, b.nBookFields);
    EXPECT_EQ(a.nFieldsKept, b.nFieldsKept);
    EXPECT_EQ(a.lostFields, b.lostFields);
    EXPECT_EQ(a.nBookEntries, b.nBookEntries);
    EXPECT_EQ(a.nEntriesKept, b.nEntriesKept);
    EXPECT_EQ(a.packageProblems, b.packageProblems);
}

// The threads of this process.
size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace

TEST(PageCheck, GivesTheFiguresOfTheCheckInOneStep) {
    TempDir folder{"tw-pagecheck"};
    WriteBook(folder.Dir());
    const std::string page = folder / "book.html", epub = folder / "book.epub";
    const BookCheckResult once = CheckBook(page, epub);
    // What the book loses, so that the figures compared are not all zero or all kept.
    ASSERT_TRUE(once.bChecked);
    EXPECT_EQ(once.nBookWords, 13u);
    EXPECT_EQ(once.nWordsFound, 10u);
    EXPECT_EQ(once.nLinksKept, 1);
    EXPECT_EQ(once.nEpubImages, 1);
    EXPECT_EQ(once.lostFields, std::vector<std::string>{"publisher"});
    EXPECT_EQ(once.nEntriesKept, 2);
    EXPECT_TRUE(once.packageProblems.empty()) << DescribeCheck(once);
    BookPageCheck twoSteps(page);
    ExpectSameFigures(once, twoSteps.CheckEpub(epub));
}

TEST(PageCheck, PageThatCannotBeReadLeavesTheBookUnchecked) {
    TempDir folder{"tw-pagecheck"};
    WriteBook(folder.Dir());
    fs::create_directories(folder / "folder.html");
    WriteFile(folder / "empty.html", "");
    const struct {
        const char* page;
        const char* epub;
        bool epubReadable;
    } cases[] = {
        {"missing.html", "book.epub", true},
        {"folder.html", "book.epub", true},
        {"empty.html", "book.epub", true},
        {"missing.html", "book.html", false},  // and no EPUB either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const BookCheckResult once = CheckBook(folder / c.page, folder / c.epub);
        BookPageCheck twoSteps(folder / c.page);
        const BookCheckResult result = twoSteps.CheckEpub(folder / c.epub);
        EXPECT_FALSE(result.bChecked);
        EXPECT_EQ(result.strProblem, "the book's page could not be read");
        EXPECT_EQ(result.bEpubReadable, c.epubReadable);
        EXPECT_TRUE(result.BelowBar());
        ExpectSameFigures(once, result);
    }
}

// The page comes through a pipe, so that the reading is certainly under way when the stop
// comes: the reader waits for the rest of the page. The same bytes from a file, without a
// stop, are a page that is read.
TEST(PageCheck, StopWhileThePageIsReadEndsTheReadingAndItsThread) {
    TempDir folder{"tw-pagecheck"};
    WriteBook(folder.Dir());
    const std::string start = "<html><body><p>one two three";
    WriteFile(folder / "start.html", start);
    const std::string pipe = folder / "pipe.html";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    const size_t threadsBefore = ThreadCount();
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped while reading from a pipe" : "the same bytes from a file");
        auto check = std::make_unique<BookPageCheck>(stop ? pipe : folder / "start.html");
        if (stop) {
            // Opens once the reader has opened its end.
            const int fd = open(pipe.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(static_cast<ssize_t>(start.size()), write(fd, start.data(), start.size()));
            check->Stop();
            close(fd);  // the reader's next read returns, and it sees the stop
        }
        const BookCheckResult result = check->CheckEpub(folder / "book.epub");
        EXPECT_EQ(result.bChecked, !stop);
        EXPECT_EQ(result.nBookWords, stop ? 0u : 3u);
        EXPECT_EQ(DescribeCheck(result).starts_with("not checked: the check was stopped"), stop)
            << DescribeCheck(result);
        check.reset();
        EXPECT_EQ(ThreadCount(), threadsBefore);
    }
    // Destroyed while the reader waits in the pipe: the stop ends it once the writer closes.
    {
        auto check = std::make_unique<BookPageCheck>(pipe);
        const int fd = open(pipe.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(static_cast<ssize_t>(start.size()), write(fd, start.data(), start.size()));
        EXPECT_GT(ThreadCount(), threadsBefore);
        check->Stop();
        close(fd);
        check.reset();
        EXPECT_EQ(ThreadCount(), threadsBefore);
    }
}
