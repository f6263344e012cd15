// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built mobi2html and wkhtmltopdf wrapper on every book of the test corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestBooks.h"
#include "tests/support/ToolTestSupport.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

struct CorpusBook {
    std::string file;  // file name in the corpus
    std::string stem;  // without its extension: names the sidecar, reference text and page
    bool valid = false;
};

std::vector<CorpusBook> CorpusBooks(bool valid) {
    // Without the test books, one entry that reports the suite as skipped.
    if (!testsupport::MissingTestBooksReason(CorpusDir()).empty()) return {CorpusBook{"", "TestBooksMissing"}};
    std::vector<CorpusBook> books;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(CorpusDir(), ec)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".mobi") continue;
        CorpusBook book{entry.path().filename().string(), entry.path().stem().string()};
        const std::string sidecar = ReadFile(CorpusDir() / (book.stem + ".expected.json"));
        book.valid = std::regex_search(sidecar, std::regex("\"valid\"\\s*:\\s*true"));
        if (book.valid == valid) books.push_back(book);
    }
    std::sort(books.begin(), books.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    return books;
}

// Shown instead of the raw bytes when a parameterised test fails.
void PrintTo(const CorpusBook& book, std::ostream* os) { *os << book.file; }

std::string TestName(const testing::TestParamInfo<CorpusBook>& info) {
    std::string name;
    for (const char c : info.param.stem) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::string Mobi2Html() { return (CoreDir() / "mobi2html").string(); }
std::string Wrapper() { return (CoreDir() / "wkhtmltopdf").string(); }

class GoodBook : public testing::TestWithParam<CorpusBook> {};
class BadBook : public testing::TestWithParam<CorpusBook> {};

}  // namespace

// The page keeps the text (99 % of the reference's words), every image the text shows (as a
// file of the right type, referenced with double quotes), working in-page links, headings and
// chapter pages; then it renders through the wrapper into a PDF of the requested size that
// carries the book's title and author.
TEST_P(GoodBook, ConvertsToPageAndRendersToPdf) {
    SKIP_WITHOUT_TEST_BOOKS(CorpusDir());
    const CorpusBook& book = GetParam();
    TempDir temp;
    const fs::path folder = temp.Dir() / "deep" / "html";  // parents are created too
    const RunResult made = RunProgram({Mobi2Html(), (CorpusDir() / book.file).string(), folder.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path page = folder / (book.stem + ".html");
    ASSERT_TRUE(fs::is_regular_file(page));

    const RunResult check = RunProgram(
        {"/usr/bin/env", "python3", (fs::path(MOBI2HTML_TEST_SOURCE_DIR) / "check_page.py").string(), page.string(),
         (CorpusDir() / (book.stem + ".txt")).string(), (CorpusDir() / (book.stem + ".expected.json")).string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    const fs::path pdf = temp.Dir() / "book.pdf";
    const RunResult rendered =
        RunProgram({Wrapper(), "--page-width", "210", "--page-height", "297", page.string(), pdf.string()});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    const RunResult info = RunProgram({"/usr/bin/pdfinfo", pdf.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::smatch size;
    ASSERT_TRUE(std::regex_search(info.out, size, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)"))) << info.out;
    EXPECT_NEAR(std::stod(size[1]), 595.0, 1.0);
    EXPECT_NEAR(std::stod(size[2]), 842.0, 1.0);
    EXPECT_TRUE(std::regex_search(info.out, std::regex(R"(Title:\s+\S)"))) << info.out;
    // Nothing but the PDF is left beside it (the wrapper's private folder is gone).
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.Dir())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"book.pdf", "deep"}));
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoodBook, testing::ValuesIn(CorpusBooks(true)), TestName);

// A bad file ends with a non-zero exit and one line naming the reason, and leaves the
// folders exactly as they were: no page, no images, no created output folder.
TEST_P(BadBook, IsRefusedWithReasonAndWritesNothing) {
    SKIP_WITHOUT_TEST_BOOKS(CorpusDir());
    const CorpusBook& book = GetParam();
    TempDir temp;
    fs::create_directories(temp.Dir() / "work");
    fs::copy_file(CorpusDir() / book.file, temp.Dir() / "work" / "book.mobi");
    const auto before = Tree(temp.Dir());
    const RunResult run = RunProgram(
        {Mobi2Html(), (temp.Dir() / "work" / "book.mobi").string(), (temp.Dir() / "work" / "html").string()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("mobi2html: book.mobi: ", 0), 0u) << run.err;
    EXPECT_EQ(Tree(temp.Dir()), before);
    if (book.stem.find("drm") != std::string::npos) {
        EXPECT_NE(run.err.find("DRM-protected"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadBook, testing::ValuesIn(CorpusBooks(false)), TestName);

// An output folder that already exists (with an older file in it) is used as it is.
TEST(Mobi2Html, WritesIntoAnExistingFolderAndReplacesThePage) {
    TempDir temp;
    testsupport::MobiBook poem;
    poem.title = "静夜思";
    poem.author = "李白 (Lǐ Bái)";
    poem.language = "zh";
    poem.html = "<html><body><h1>静夜思</h1><p>床前明月光，疑是地上霜。</p></body></html>";
    ASSERT_TRUE(testsupport::WriteMobiFile(temp.Dir() / "poem.mobi", poem));
    const fs::path folder = temp.Dir() / "html";
    fs::create_directories(folder);
    WriteFile(folder / "poem.html", "old");
    WriteFile(folder / "keep.txt", "other");
    const RunResult run = RunProgram({Mobi2Html(), (temp.Dir() / "poem.mobi").string(), folder.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = ReadFile(folder / "poem.html");
    EXPECT_NE(page.find("<html lang=\"zh\">"), std::string::npos);
    EXPECT_NE(page.find("<meta name=\"author\" content=\"李白 (Lǐ Bái)\">"), std::string::npos);
    EXPECT_NE(page.find("床前明月光"), std::string::npos);
    EXPECT_EQ(ReadFile(folder / "keep.txt"), "other");
    EXPECT_EQ(Tree(folder).size(), 2u);  // no temporary files left
}

TEST(Mobi2Html, RefusesWrongArgumentsAndMissingBook) {
    TempDir temp;
    const fs::path book = temp.Dir() / "book.mobi";
    ASSERT_TRUE(testsupport::WriteMobiFile(book, testsupport::SampleBook()));
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{}, 2},
        {{"only-one"}, 2},
        {{(temp.Dir() / "missing.mobi").string(), (temp.Dir() / "out").string()}, 1},
        {{temp.Dir().string(), (temp.Dir() / "out").string()}, 1},  // a folder, not a book
        {{"/dev/null", (temp.Dir() / "out").string()}, 1},          // not a regular file
        // The output folder cannot be made: a file stands where its parent should be.
        {{book.string(), (temp.Dir() / "blocker" / "out").string()}, 1},
    };
    WriteFile(temp.Dir() / "blocker", "a file");
    for (const auto& c : cases) {
        std::vector<std::string> argv = {Mobi2Html()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult run = RunProgram(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_FALSE(fs::exists(temp.Dir() / "out"));
        EXPECT_EQ(ReadFile(temp.Dir() / "blocker"), "a file");
    }
}

// Damaged copies of a real book (cut short, bytes overwritten in the headers and in the
// text) are converted or refused, never crash, and leave nothing behind when refused.
TEST(Mobi2Html, DamagedCopiesNeverCrashOrLeavePartialOutput) {
    SKIP_WITHOUT_TEST_BOOKS(CorpusDir());
    const std::string original = ReadFile(CorpusDir() / "okakura_the-book-of-tea.mobi");
    ASSERT_GT(original.size(), 100000u);
    std::mt19937 random(20261214);
    std::vector<std::string> variants;
    for (const std::size_t length : {1ul, 77ul, 78ul, 90ul, 300ul, 5000ul, 100000ul, original.size() - 1})
        variants.push_back(original.substr(0, length));
    for (int i = 0; i < 24; ++i) {
        std::string copy = original;
        // Half of the damage goes into the first 4 KiB, where the record table and headers are.
        const std::size_t span = i % 2 == 0 ? 4096 : copy.size();
        for (int n = 0; n < 1 + i % 8; ++n) copy[random() % span] = static_cast<char>(random() & 0xFF);
        variants.push_back(copy);
    }
    TempDir temp;
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const fs::path book = temp.Dir() / "book.mobi";
        WriteFile(book, variants[v]);
        const fs::path folder = temp.Dir() / "html";
        const RunResult run = RunProgram({Mobi2Html(), book.string(), folder.string()}, 120);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << "variant " << v << " ended with " << run.exitCode << ": " << run.err;
        if (run.exitCode == 1) {
            EXPECT_FALSE(fs::exists(folder)) << "variant " << v;
        } else {
            EXPECT_TRUE(fs::is_regular_file(folder / "book.html")) << "variant " << v;
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

// A joint MOBI+KF8 file whose newer half cannot be read (its section table points nowhere)
// is converted from its older half.
TEST(Mobi2Html, JointBookWithDamagedNewerHalfUsesOlderHalf) {
    SKIP_WITHOUT_TEST_BOOKS(CorpusDir());
    std::string book = ReadFile(CorpusDir() / "Wells – The Time Machine (Máquina del tiempo).mobi");
    ASSERT_GT(book.size(), 1000u);
    const auto be = [&](std::size_t at, int bytes) {
        std::size_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(book[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // The newer half starts at the second record that carries a MOBI header.
    const std::size_t records = be(76, 2);
    std::size_t header = 0;
    for (std::size_t r = 1; r < records && header == 0; ++r) {
        const std::size_t offset = be(78 + 8 * r, 4);
        if (book.compare(offset + 16, 4, "MOBI") == 0) header = offset;
    }
    ASSERT_NE(header, 0u);
    for (int i = 0; i < 4; ++i)
        book[header + 192 + static_cast<std::size_t>(i)] =
            static_cast<char>(i == 3 ? 0xF0 : 0xFF);  // FDST record number
    TempDir temp;
    WriteFile(temp.Dir() / "joint.mobi", book);
    const RunResult run =
        RunProgram({Mobi2Html(), (temp.Dir() / "joint.mobi").string(), (temp.Dir() / "html").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = ReadFile(temp.Dir() / "html" / "joint.html");
    EXPECT_NE(page.find("The Time Traveller (for so it will be convenient to speak of him)"), std::string::npos);
    EXPECT_NE(page.find("id=\"p0-0000000109\""), std::string::npos);  // the older half's anchors
    EXPECT_EQ(page.find("id=\"p1\""), std::string::npos);             // one part, not the newer half's sections
}
