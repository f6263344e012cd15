// SPDX-License-Identifier: GPL-3.0-or-later
// Characters no installed font draws: which characters a page shows, which of them the
// fonts fontconfig offers cover, the warning that names them, and that warning on a real
// run of the wrapper and of the batch command under a configuration with one Latin font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestBooks.h"
#include "tests/support/ToolTestSupport.h"
#include "tools/wkhtmltopdf/FontCoverage.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

// The one font folder offered to the tests below; it also decides the skip in SetUp.
const char kLatinFontFolder[] = "/usr/share/fonts/truetype/dejavu";
const char kChineseWarning[] = "Chinese characters could not be drawn: install fonts-noto-cjk";

// All chunks go through one PageCharacters object, so a tag or a UTF-8 sequence begun in one chunk
// can end in the next. Joining the chunks here first would leave the split cases untested.
std::vector<char32_t> CharactersOf(const std::vector<std::string>& chunks) {
    wrapper::PageCharacters characters;
    for (const std::string& chunk : chunks) characters.Append(chunk);
    return characters.Characters();
}

TEST(PageCharacters, OnlyTheTextThePageShows) {
    struct Case {
        const char* why;
        std::vector<std::string> chunks;
        std::vector<char32_t> expected;
    };
    // Expected characters stand in ascending order, each once, whatever their order and number on
    // the page. In the references case, &#x4E2D; and &#20013; are the same code point (0x4E2D is
    // 20013), so the four references give three characters, with '&' first. Spaces and line ends
    // are not reported either.
    const Case cases[] = {
        {"text, not markup", {"<p class=\"x\">Ab</p>"}, {'A', 'b'}},
        {"head, style and script hidden",
         {"<head><title>\xe4\xb8\xad</title></head><STYLE>p{content:'\xc3\xa9'}</STYLE>"
          "<script>\xe6\x96\x87</script><p>x</p>"},
         {'x'}},
        {"comments hidden", {"<!-- \xe4\xb8\xad > -->y"}, {'y'}},
        {"a quoted '>' does not end the tag", {"<p title=\"\xe4\xb8\xad>\xe6\x96\x87\">b</p>"}, {'b'}},
        {"references decoded", {"&#x4E2D;&#20013;&eacute;&amp;"}, {'&', U'\u00e9', U'\u4e2d'}},
        {"a lone ampersand is text", {"a & b"}, {'&', 'a', 'b'}},
        {"UTF-8 split across blocks", {"<p>\xe4\xb8", "\xad</p>"}, {U'\u4e2d'}},
        {"a tag split across blocks", {"<scr", "ipt>\xe4\xb8\xad</scr", "ipt>z"}, {'z'}},
        {"bytes that are not UTF-8 skipped", {"\xff\xc3z\xc3\xa9"}, {'z', U'\u00e9'}},
        {"invisible characters left out", {"a\xc2\xa0\xc2\xad\xe2\x80\x8b\xef\xbb\xbf b\n"}, {'a', 'b'}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, CharactersOf(c.chunks)) << c.why;
}

TEST(UndrawnCharactersWarning, NamesEachScriptAndItsPackage) {
    struct Case {
        std::vector<char32_t> uncovered;
        std::string expected;
    };
    // Scripts served by one package share a clause; different packages give clauses joined by ";
    // ", and Greek precedes Chinese even where the input has Chinese first. Characters of no known
    // script are listed by code point: of the five from U+E000 to U+E004, three are named and the
    // remaining two counted. An empty input gives an empty text, not a warning about nothing.
    const Case cases[] = {
        {{}, ""},
        {{U'\u4e2d', U'\u6587'}, kChineseWarning},
        {{U'\u4e2d', U'\u3042', U'\ud55c'},
         "Chinese, Japanese and Korean characters could not be drawn: install fonts-noto-cjk"},
        {{U'\u03b1', U'\u0416'}, "Greek and Cyrillic characters could not be drawn: install fonts-dejavu-core"},
        {{U'\u4e2d', U'\u03b1'},
         "Greek characters could not be drawn: install fonts-dejavu-core; " + std::string(kChineseWarning)},
        {{U'\u05d0', U'\u0627'}, "Hebrew and Arabic characters could not be drawn: install fonts-noto-core"},
        {{U'\U0001f600'}, "Emoji characters could not be drawn: install fonts-noto-color-emoji"},
        {{0xe000, 0xe001, 0xe002, 0xe003, 0xe004},
         "characters U+E000, U+E001, U+E002 and 2 others could not be drawn: no installed font has them"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, wrapper::UndrawnCharactersWarning(c.uncovered));
}

// A fontconfig configuration of its own that offers one Latin font folder only.
class LatinOnlyFonts : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test goes on with an empty
        // m_config.
        if (!fs::is_directory(kLatinFontFolder)) GTEST_SKIP() << "no " << kLatinFontFolder;
        m_config = m_folder.Dir() / "fonts.conf";
        // The configuration includes no other file, so the system's fonts stay out of reach. The
        // cache goes in the test's own folder, since fontconfig would otherwise have no cache
        // folder from this configuration.
        WriteFile(m_config, std::string("<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>") + kLatinFontFolder +
                                "</dir>\n  <cachedir>" + (m_folder.Dir() / "cache").string() +
                                "</cachedir>\n</fontconfig>\n");
    }
    // An environment entry for a child process; the test's own environment stays as it is.
    std::string ConfigVariable() const { return "FONTCONFIG_FILE=" + m_config.string(); }

    TempDir m_folder;
    fs::path m_config;
};

TEST_F(LatinOnlyFonts, OnlyTheScriptsOfNoFontAreUncovered) {
    const std::vector<char32_t> chars = {'A', U'\u00e9', U'\u03b1', U'\u0416', U'\u3042', U'\u4e2d', U'\ud55c'};
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    // Afterwards the pointer is only compared with null, to tell a variable that was unset from
    // one set to an empty text.
    const char* old = std::getenv("FONTCONFIG_FILE");
    const std::string saved = old ? old : "";
    // UncoveredCharacters runs inside this process, so the variable must be set here and put back
    // for the tests that follow.
    setenv("FONTCONFIG_FILE", m_config.c_str(), 1);
    const std::vector<char32_t> uncovered = wrapper::UncoveredCharacters(chars);
    if (old)
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    // The DejaVu folder covers the Latin, Greek and Cyrillic samples, which leaves the last three
    // of the seven.
    EXPECT_EQ((std::vector<char32_t>{U'\u3042', U'\u4e2d', U'\ud55c'}), uncovered);
}

// The wrapper warns before it renders, and the renderer draws with the same fonts: the PDF
// holds the Latin text and not the Chinese, with the sandbox and without it.
TEST_F(LatinOnlyFonts, WrapperWarnsAndRendersWithTheSameFonts) {
    const fs::path page = m_folder.Dir() / "page.html";
    WriteFile(page,
              "<html><head><meta charset=\"utf-8\"><title>t</title></head><body><p>Quiet night "
              "\xe9\x9d\x99\xe5\xa4\x9c</p></body></html>");
    for (const char* sandbox : {"TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX=0", "TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX=1"}) {
        SCOPED_TRACE(sandbox);
        const fs::path pdf = m_folder.Dir() / "page.pdf";
        const RunResult run = RunProgram({(CoreDir() / "wkhtmltopdf").string(), page.string(), pdf.string()}, 120,
                                         {ConfigVariable(), sandbox});
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(std::string("wkhtmltopdf wrapper: warning: ") + kChineseWarning))
            << run.err;
        // Without pdftotext the drawn text goes unchecked, but the warning has been checked
        // already, and the loop goes on to the other sandbox setting.
        if (!fs::exists("/usr/bin/pdftotext")) continue;
        const RunResult text = RunProgram({"/usr/bin/pdftotext", pdf.string(), "-"}, 60);
        // Finding the Latin text shows that extraction works; without it, the missing Chinese
        // below would prove nothing.
        EXPECT_NE(std::string::npos, text.out.find("Quiet night")) << text.out;
        EXPECT_EQ(std::string::npos, text.out.find("\xe9\x9d\x99")) << text.out;
    }
}

// A book's row tells why its Chinese is gone: the batch command converts a book with Chinese
// text with a warning that names the missing script.
class LatinOnlyBatch : public LatinOnlyFonts {
protected:
    // Converts the book with the Latin-only fonts and looks for the warning on that book's own
    // output line. The fatal assertion inside ends only this helper, not the calling test.
    void ExpectWarned(const fs::path& book) {
        const fs::path out = m_folder.Dir() / "out";
        const RunResult run = RunProgram({TW_CLI_PATH, "--existing=replace", "-o", out.string(), book.string()}, 300,
                                         {ConfigVariable(), "XDG_DATA_HOME=" + (m_folder.Dir() / "data").string()});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        const std::string line = book.filename().string() + ": Finished with a warning: ";
        const size_t at = run.out.find(line);
        ASSERT_NE(std::string::npos, at) << run.out;
        // Cuts the output at the end of the book's line, so a warning printed elsewhere does not
        // count. If no line end follows, the length is larger than what remains and substr stops
        // at the end of the text.
        const std::string rest = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_NE(std::string::npos, rest.find(kChineseWarning)) << rest;
    }
};

TEST_F(LatinOnlyBatch, ABookWithChineseText) {
    testsupport::MobiBook made;
    made.title = "Quiet Night Thought";
    made.html =
        "<html><body><h1>Quiet Night Thought</h1><p>\xe5\xba\x8a\xe5\x89\x8d\xe6\x98\x8e\xe6\x9c\x88"
        "\xe5\x85\x89 (moonlight before my bed)</p></body></html>";
    const fs::path book = m_folder.Dir() / "quiet-night.mobi";
    // Stops here if the book was not written, so that a failed fixture is not reported as a
    // missing warning.
    ASSERT_TRUE(testsupport::WriteMobiFile(book, made));
    ExpectWarned(book);
}

TEST_F(LatinOnlyBatch, TheChineseTestBook) {
    SKIP_WITHOUT_TEST_BOOKS(CorpusDir());
    ExpectWarned(CorpusDir() / "LI-BAI_QUIET-NIGHT-THOUGHT.MOBI");
}

}  // namespace
