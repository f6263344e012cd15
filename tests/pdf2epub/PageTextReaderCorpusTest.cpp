// SPDX-License-Identifier: GPL-3.0-or-later
// Pdf2Epub's own page text reader against poppler's on every good corpus book: the chain of
// mobi2html, the wkhtmltopdf wrapper and Pdf2Epub from the tool folder, then Pdf2Epub again
// with its reader turned off. The whole chain's checks (epubcheck, the fidelity measure) run
// once over the same books in the end-to-end tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "tests/support/EpubReader.h"
#include "tests/support/TestBooks.h"
#include "tools/pdf2epub/PdfDocument.h"

namespace fs = std::filesystem;

namespace {

struct Book {
    std::string name;  // file name without extension
    fs::path file;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Book> GoodBooks() {
    // Without the test books, one entry that reports the suite as skipped.
    if (!testsupport::MissingTestBooksReason(PDF2EPUB_CORPUS_DIR).empty()) {
        Book placeholder;
        placeholder.name = "TestBooksMissing";
        return {placeholder};
    }
    std::vector<Book> books;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(PDF2EPUB_CORPUS_DIR, ec)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".mobi") continue;
        Book b;
        b.file = entry.path();
        b.name = entry.path().stem().string();
        std::string sidecar = ReadAll(entry.path().parent_path() / (b.name + ".expected.json"));
        if (!std::regex_search(sidecar, std::regex("\"valid\"\\s*:\\s*true"))) continue;
        books.push_back(b);
    }
    std::sort(books.begin(), books.end(), [](auto& a, auto& b) { return a.name < b.name; });
    return books;
}

// An EPUB's files with the identifier and the time stamps masked, which differ from run
// to run; "" for a file that cannot be read.
std::vector<std::pair<std::string, std::string>> MaskedContents(const std::string& path) {
    support::Epub epub(path);
    std::vector<std::pair<std::string, std::string>> files;
    if (!epub.Ok()) return files;
    const std::regex identifier("urn:uuid:[0-9a-fA-F-]+"), stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z");
    for (const std::string& name : epub.Names())
        files.emplace_back(name, std::regex_replace(std::regex_replace(epub.Read(name), identifier, "ID"), stamp, "T"));
    return files;
}

// Names the book in test listings instead of dumping its bytes.
void PrintTo(const Book& book, std::ostream* os) { *os << book.name; }

class ReaderAgreement : public ::testing::TestWithParam<Book> {};

// The reader's switch taken out of this process's environment while it lives (a document
// reads it when it opens), so that the comparison holds when the tests run with it off.
class ReaderOnWhileOpening {
public:
    ReaderOnWhileOpening() {
        if (const char* value = std::getenv(kSwitch)) m_saved = value;
        unsetenv(kSwitch);
    }
    ~ReaderOnWhileOpening() {
        if (m_saved) setenv(kSwitch, m_saved->c_str(), 1);
    }
    ReaderOnWhileOpening(const ReaderOnWhileOpening&) = delete;
    ReaderOnWhileOpening& operator=(const ReaderOnWhileOpening&) = delete;

private:
    static constexpr const char* kSwitch = "TOMEWRIGHT_PAGE_TEXT_READER";
    std::optional<std::string> m_saved;
};

}  // namespace

TEST_P(ReaderAgreement, OwnReaderGivesTheEpubPopplerGives) {
    SKIP_WITHOUT_TEST_BOOKS(PDF2EPUB_CORPUS_DIR);
    const Book& book = GetParam();
    std::string tools = PDF2EPUB_TOOL_DIR;
    if (!fs::exists(tools + "/mobi2html") || !fs::exists(tools + "/wkhtmltopdf"))
        GTEST_SKIP() << "mobi2html or the wkhtmltopdf wrapper is not built in " << tools;

    support::TempDir dir;
    fs::path html = dir.Dir() / "html";
    auto first = support::RunProgram({tools + "/mobi2html", book.file.string(), html.string()});
    fs::path page = html / (book.name + ".html");
    ASSERT_TRUE(fs::exists(page)) << first.output;
    std::string pdf = dir / "book.pdf", epub = dir / "book.epub";
    auto second = support::RunProgram(
        {tools + "/wkhtmltopdf", "--page-width", "210", "--page-height", "297", page.string(), pdf});
    ASSERT_TRUE(fs::exists(pdf)) << second.output;
    // The reader on, whatever the environment the tests run in says.
    auto third =
        support::RunProgram({"/usr/bin/env", "-u", "TOMEWRIGHT_PAGE_TEXT_READER", tools + "/Pdf2Epub", pdf, epub});
    ASSERT_EQ(third.exitCode, 0) << third.output;

    // Pdf2Epub reads the renderer's pages with its own text reader; with the reader turned
    // off (poppler reads every page) the EPUB is the same, file for file and byte for byte.
    const std::string popplerEpub = dir / "poppler.epub";
    auto poppler = support::RunProgram(
        {"/usr/bin/env", "TOMEWRIGHT_PAGE_TEXT_READER=poppler", tools + "/Pdf2Epub", pdf, popplerEpub});
    ASSERT_EQ(poppler.exitCode, 0) << poppler.output;
    {
        std::string reason;
        const ReaderOnWhileOpening readerOn;
        const auto document = pdf2epub::PdfDocument::Open(pdf, reason);
        ASSERT_TRUE(document) << reason;
        pdf2epub::PageContent content;
        for (int page = 0; page < document->PageCount(); ++page) document->ReadPage(page, nullptr, content);
        // The renderer's pages without pictures are the reader's.
        EXPECT_GT(document->PagesReadByOwnReader(), 0) << document->LastDeclined();
    }
    const auto own = MaskedContents(epub), theirs = MaskedContents(popplerEpub);
    ASSERT_FALSE(own.empty());
    ASSERT_EQ(own.size(), theirs.size());
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(own[i].first, theirs[i].first);
        EXPECT_TRUE(own[i].second == theirs[i].second) << own[i].first << " differs with the reader turned off";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReaderAgreement, ::testing::ValuesIn(GoodBooks()), [](const auto& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReaderAgreement);
