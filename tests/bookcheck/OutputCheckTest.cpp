// SPDX-License-Identifier: GPL-3.0-or-later
// The check after the last tool, through MobiEpubEng with the real tools: a book whose EPUB
// lost something one way or another finishes with the figure that shows it and a warning;
// every good test book checks whole; a page rendered without the sandbox warns, and fails
// when the sandbox is required.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <filesystem>

#include "pipeline/BatchReport.h"
#include "pipeline/MobiEpubEng.h"
#include "tests/support/ReportPage.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const char kUnsandboxed[] = "converted without the sandbox";

int32_t AnswerReplace(void*, int32_t, int32_t, int32_t) { return 1; }

class OutputCheckTest : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(BOOKCHECK_CORPUS_DIR) / "README.md")) GTEST_SKIP() << "no test books";
        fs::create_directories(m_root / "out");
        fs::create_directories(m_root / "data");
    }

    // Converts the books in one batch and returns their records.
    std::vector<ConvertItem> Convert(const std::vector<std::string>& books, bool requireSandbox = false) {
        MobiEpubEng engine;
        engine.SetCallback(&AnswerReplace, nullptr);
        engine.SetParallelJobs(1);
        engine.SetRequireSandbox(requireSandbox);
        for (const std::string& book : books) engine.AddItem(std::string(BOOKCHECK_CORPUS_DIR) + "/" + book);
        engine.SetOutputFolder(m_root / "out");
        EXPECT_TRUE(engine.Start());
        engine.WaitForWorker();
        std::vector<ConvertItem> items;
        for (int32_t i = 0; i < engine.GetItemCount(); ++i) items.push_back(engine.GetItem(i));
        return items;
    }

    TempDir m_root{"bookcheck"};
    EnvGuard m_data{"XDG_DATA_HOME", m_root / "data"};
};

// Tea has chapters, notes with internal links and images: each damage shows in its figure.
const char kTea[] = "okakura_the-book-of-tea.mobi";

struct DamageCase {
    const char* damage;
    std::function<bool(const CheckFigures&)> flagged;
};

TEST_F(OutputCheckTest, EachDamageShowsInItsFigureAndWarns) {
    const DamageCase cases[] = {
        {"chapter", [](const CheckFigures& r) { return r.nTextPermille < CHECK_TEXT_BAR_PERMILLE; }},
        // The link that leads nowhere shows as such; the count of the book's links kept is the
        // EPUB's links that lead somewhere (at most the book's), which a rebuilt book that
        // keeps more of the page's links than the page's count still fills.
        {"fragment", [](const CheckFigures& r) { return r.nBrokenLinks == 1; }},
        {"image", [](const CheckFigures& r) { return r.ImagesLost() == 1; }},
        {"mimetype",
         [](const CheckFigures& r) {
             return r.packageProblems == std::vector<std::string>{"mimetype is not the first entry"};
         }},
        {"illformed",
         [](const CheckFigures& r) {
             return r.packageProblems == std::vector<std::string>{"a text document is not well-formed XHTML"};
         }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.damage);
        EnvGuard damage("TW_DAMAGE", c.damage);
        const ConvertItem item = Convert({kTea})[0];
        EXPECT_EQ(item.nState, STATE_FINISHED);
        EXPECT_TRUE(item.check.bChecked);
        EXPECT_TRUE(c.flagged(item.check)) << item.check.strSummary;
        EXPECT_TRUE(item.bWarning);
        EXPECT_TRUE(item.strWarning.starts_with(item.check.strSummary)) << item.strWarning;
    }
}

// The whole book through the chain: every word, link and image, and nothing to warn of
// (but the sandbox, on a machine that cannot run one); their report has a row for each.
// Prints each check's share of the book's conversion time.
TEST_F(OutputCheckTest, EveryGoodBookChecksWhole) {
    std::vector<std::string> books;
    for (const fs::directory_entry& entry : fs::directory_iterator(BOOKCHECK_CORPUS_DIR)) {
        const std::string name = entry.path().filename().string();
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::path text = entry.path();
        if (ext == ".mobi" && fs::exists(text.replace_extension(".txt"))) books.push_back(name);
    }
    std::sort(books.begin(), books.end());
    ASSERT_FALSE(books.empty());
    const std::vector<ConvertItem> items = Convert(books);
    for (size_t i = 0; i < items.size(); ++i) {
        const ConvertItem& item = items[i];
        SCOPED_TRACE(books[i]);
        ASSERT_EQ(item.nState, STATE_FINISHED);
        EXPECT_TRUE(item.check.bChecked);
        EXPECT_EQ(item.check.nWordsFound, item.check.nBookWords);
        EXPECT_EQ(item.check.nLinksKept, item.check.nBookLinks);
        EXPECT_EQ(item.check.nBrokenLinks, 0);
        EXPECT_EQ(item.check.ImagesLost(), 0);
        EXPECT_TRUE(item.check.packageProblems.empty());
        EXPECT_GE(item.check.nTextPermille, CHECK_TEXT_BAR_PERMILLE) << item.check.strSummary;
        EXPECT_TRUE(!item.bWarning || item.strWarning == kUnsandboxed) << item.strWarning;
        std::printf("%s: %s; check %lld ms of %lld ms (%.1f %%)\n", books[i].c_str(), item.check.strSummary.c_str(),
                    static_cast<long long>(item.check.nCheckMs), static_cast<long long>(item.nConvertMs),
                    item.nConvertMs ? 100.0 * item.check.nCheckMs / item.nConvertMs : 0.0);
    }
    std::string problem;
    ASSERT_TRUE(WriteBatchReport(m_root / "report.html", items, problem)) << problem;
    ASSERT_TRUE(WriteBatchReport(m_root / "report.json", items, problem)) << problem;
    const reportpage::ParsedPage page = reportpage::ParseReport(m_root / "report.html");
    EXPECT_TRUE(page.bClean);
    EXPECT_EQ(page.rows.size(), books.size());
    EXPECT_TRUE(reportpage::JsonHasBooks(m_root / "report.json", books.size()));
}

TEST_F(OutputCheckTest, WithoutTheSandboxWarnsOrFailsWhenRequired) {
    EnvGuard noSandbox("TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX", "1");
    const ConvertItem warned = Convert({kTea})[0];
    EXPECT_EQ(warned.nState, STATE_FINISHED);
    EXPECT_TRUE(warned.bWarning);
    EXPECT_EQ(warned.strWarning, kUnsandboxed);
    EXPECT_TRUE(warned.check.bChecked);
    EXPECT_EQ(warned.check.strSummary + "; " + kUnsandboxed, FinishedDetail(warned.check, warned.strWarning));

    fs::remove(m_root / "out/okakura_the-book-of-tea.epub");
    const ConvertItem failed = Convert({kTea}, /*requireSandbox=*/true)[0];
    EXPECT_EQ(failed.nState, STATE_FAILED);
    EXPECT_EQ(failed.strReason, "no sandbox available, and rendering without it was not allowed");
    EXPECT_FALSE(failed.bWarning);
    EXPECT_FALSE(fs::exists(m_root / "out/okakura_the-book-of-tea.epub"));
}

}  // namespace
