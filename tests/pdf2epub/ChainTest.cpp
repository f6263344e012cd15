// The whole chain on every good corpus book: mobi2html, the wkhtmltopdf wrapper and
// Pdf2Epub from the tool folder, then epubcheck and the fidelity measure on the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/EpubReader.h"
#include "tests/support/TestBooks.h"

namespace fs = std::filesystem;

namespace {

// The two counts are lower limits taken from the book's .expected.json. They stay 0 when the
// sidecar lacks the matching entry, and the test then only asks that the fidelity report holds the
// figure at all, since JsonNumber gives -1 for a missing one.
struct Book {
    std::string name;  // file name without extension
    fs::path file;
    int imagesInText = 0;
    int chapters = 0;  // numbered chapters in the book's own table of contents
};

// A file that cannot be opened gives an empty string, not an error. GoodBooks relies on this: a
// book without a sidecar does not match "valid": true and is left out.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Searches the text for the first such key at any depth instead of parsing the JSON. A missing
// key, or a value that is not a plain unsigned number, gives -1, which fails every lower limit the
// test sets.
double JsonNumber(const std::string& json, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\"\\s*:\\s*([0-9.]+)"))) return -1;
    return std::stod(m[1]);
}

// Makes the parameter list before any test body runs, so it cannot skip a test itself. It returns
// a placeholder instead, and the test body does the skipping.
std::vector<Book> GoodBooks() {
    // Without the test books, one entry that reports the suite as skipped.
    if (!testsupport::MissingTestBooksReason(PDF2EPUB_CORPUS_DIR).empty()) {
        Book placeholder;
        placeholder.name = "TestBooksMissing";
        return {placeholder};
    }
    std::vector<Book> books;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception while tests are being registered.
    for (auto& entry : fs::directory_iterator(PDF2EPUB_CORPUS_DIR, ec)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".mobi") continue;
        Book b;
        b.file = entry.path();
        b.name = entry.path().stem().string();
        std::string sidecar = ReadAll(entry.path().parent_path() / (b.name + ".expected.json"));
        if (!std::regex_search(sidecar, std::regex("\"valid\"\\s*:\\s*true"))) continue;
        std::smatch m;
        // The capture ends at the first closing brace, so the object has to be flat. Its counts
        // are added up: {"a.jpg": 2, "b.jpg": 1} gives 3.
        if (std::regex_search(sidecar, m, std::regex("\"images_referenced_by_text\"\\s*:\\s*\\{([^}]*)\\}"))) {
            std::string counts = m[1];
            std::regex number(":\\s*([0-9]+)");
            for (auto it = std::sregex_iterator(counts.begin(), counts.end(), number); it != std::sregex_iterator();
                 ++it)
                b.imagesInText += std::stoi((*it)[1]);
        }
        // Entries of the book's own contents may lead to places without a heading (a title
        // page, an imprint); its chapters ("IV", "IV: The Tearoom") always have one.
        if (std::regex_search(sidecar, m, std::regex("\"toc_titles\"\\s*:\\s*\\[([^\\]]*)\\]"))) {
            const std::string titles = m[1];
            std::regex chapter("\"[IVXLC]+(:[^\"]*)?\"");
            b.chapters = static_cast<int>(
                std::distance(std::sregex_iterator(titles.begin(), titles.end(), chapter), std::sregex_iterator()));
        }
        books.push_back(b);
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same from run to
    // run.
    std::sort(books.begin(), books.end(), [](auto& a, auto& b) { return a.name < b.name; });
    return books;
}

// Names the book in test listings instead of dumping its bytes.
void PrintTo(const Book& book, std::ostream* os) { *os << book.name; }

class Chain : public ::testing::TestWithParam<Book> {};

}  // namespace

TEST_P(Chain, BookBecomesAFaithfulValidEpub) {
    // Has to come before the parameter is used, because the placeholder book has an empty file
    // path.
    SKIP_WITHOUT_TEST_BOOKS(PDF2EPUB_CORPUS_DIR);
    const Book& book = GetParam();
    std::string tools = PDF2EPUB_TOOL_DIR;
    if (!fs::exists(tools + "/mobi2html") || !fs::exists(tools + "/wkhtmltopdf"))
        GTEST_SKIP() << "mobi2html or the wkhtmltopdf wrapper is not built in " << tools;

    support::TempDir dir;
    fs::path html = dir.Path() / "html";
    auto first = support::RunProgram({tools + "/mobi2html", book.file.string(), html.string()});
    fs::path page = html / (book.name + ".html");
    // The first two tools are judged by the file they leave, and only Pdf2Epub by its exit code as
    // well. Each later step needs the file before it, so a missing one ends the test with that
    // tool's output.
    ASSERT_TRUE(fs::exists(page)) << first.output;
    std::string pdf = dir / "book.pdf", epub = dir / "book.epub";
    auto second = support::RunProgram(
        {tools + "/wkhtmltopdf", "--page-width", "210", "--page-height", "297", page.string(), pdf});
    ASSERT_TRUE(fs::exists(pdf)) << second.output;
    auto third = support::RunProgram({tools + "/Pdf2Epub", pdf, epub});
    ASSERT_EQ(third.exitCode, 0) << third.output;

    auto check = support::RunProgram({"java", "-jar", "/usr/bin/epubcheck", epub});
    EXPECT_NE(check.output.find("No errors or warnings detected"), std::string::npos) << check.output;

    fs::path reference = book.file.parent_path() / (book.name + ".txt");
    auto fidelity = support::RunProgram(
        {"python3", std::string(PDF2EPUB_SHARED_DIR) + "/bin/epub-fidelity", epub, reference.string(), "--json"});
    ASSERT_EQ(fidelity.exitCode, 0) << fidelity.output;
    const std::string& json = fidelity.output;
    // A recall of exactly 0.98 still passes.
    EXPECT_GE(JsonNumber(json, "word_recall"), 0.98) << json;
    EXPECT_GE(JsonNumber(json, "shingle_recall"), 0.98) << json;
    EXPECT_GE(JsonNumber(json, "image_files"), book.imagesInText) << json;
    EXPECT_GE(JsonNumber(json, "image_elements"), book.imagesInText) << json;
    EXPECT_GE(JsonNumber(json, "toc_entries"), book.chapters) << json;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Chain, ::testing::ValuesIn(GoodBooks()), [](const auto& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores here, and the names must differ.
    // Books called "a-b" and "a b" would both become a_b and clash.
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});
// A corpus folder without a single valid book gives an empty parameter list, which GoogleTest
// would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Chain);
