// SPDX-License-Identifier: GPL-3.0-or-later
// MobiEpubEng::Convert with stand-in tools (core/ beside this executable): the result of
// every kind of failure, stopping in each stage, the page size given to the second tool,
// and what is left behind: no scratch file, an unchanged source, and an existing output
// that only a complete new EPUB replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "pipeline/MobiEpubEng.h"
#include "platform/Process.h"
#include "settings/Options.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

const std::string kBook = "MOBI book bytes: the marker 42\n";
const std::string kOld = "the user's old EPUB";

int32_t AnswerReplace(void*, int32_t, int32_t, int32_t) { return 1; }

// Answers "replace" and notes the engine's failure reason in each failed job's event,
// where the front ends read it.
struct ReasonLog {
    MobiEpubEng* engine = nullptr;
    std::vector<std::string> reasons;

    static int32_t Callback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue) {
        auto* log = static_cast<ReasonLog*>(pUserData);
        if (nKind == EVENT_ITEM_STATE && nValue == STATE_FAILED)
            log->reasons.push_back(log->engine->GetFailureReason(nIndex));
        return 1;
    }
};

class ConvertTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_root / "books");
        std::filesystem::create_directories(m_root / "out");
        std::filesystem::create_directories(m_root / "data");
        m_source = m_root / "books/book.mobi";
        m_output = m_root / "out/book.epub";
        WriteFile(m_source, kBook);
        struct stat info {};
        stat(m_source.c_str(), &info);
        m_sourceTime = info.st_mtim;
    }

    // Starts a batch of the one book, answering "replace" to the replace question.
    void Start(MobiEpubEng& engine, const std::string& source) {
        engine.SetCallback(&AnswerReplace, nullptr);
        engine.AddItem(source);
        engine.SetOutputFolder(m_root / "out");
        ASSERT_TRUE(engine.Start());
    }
    // The page size is set only when both sides are given.
    int32_t ConvertBook(const std::string& source, int32_t width = 0, int32_t height = 0) {
        MobiEpubEng engine;
        if (width > 0 && height > 0) engine.SetPageSize(width, height);
        Start(engine, source);
        engine.WaitForWorker();
        return engine.GetItem(0).nState;
    }

    // The tools that ran, in order, and the argument lines of each.
    std::vector<std::string> ToolsRun() const {
        std::vector<std::string> tools;
        std::istringstream log(ReadFile(m_log));
        for (std::string line; std::getline(log, line);)
            if (line.rfind("listing ", 0) != 0) tools.push_back(line.substr(0, line.find('|')));
        return tools;
    }
    std::string LogLine(const std::string& prefix) const {
        std::istringstream log(ReadFile(m_log));
        for (std::string line; std::getline(log, line);)
            if (line.rfind(prefix, 0) == 0) return line;
        return {};
    }

    // Checks that hold after every conversion, whatever its outcome.
    void ExpectNothingLeftBehind() {
        EXPECT_TRUE(ListFolder(m_root / "data/Tomewright").empty())
            << "scratch: " << ::testing::PrintToString(ListFolder(m_root / "data/Tomewright"));
        EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(m_root / "out"));
        EXPECT_EQ(kBook, ReadFile(m_source));
        struct stat info {};
        stat(m_source.c_str(), &info);
        EXPECT_EQ(m_sourceTime.tv_sec, info.st_mtim.tv_sec);
        EXPECT_EQ(m_sourceTime.tv_nsec, info.st_mtim.tv_nsec);
    }

    TempDir m_root{"tw-convert"};
    std::string m_source, m_output, m_log = m_root / "tools.log";
    timespec m_sourceTime{};
    EnvGuard m_data{"XDG_DATA_HOME", m_root / "data"};
    EnvGuard m_logEnv{"TW_TOOL_LOG", m_log};
};

const std::vector<std::string> kAllTools = {"mobi2html", "wkhtmltopdf", "Pdf2Epub"};

struct FailureCase {
    const char* name;
    const char* variable;  // set to "1" or a tool name for the stand-ins
    const char* value;
    int32_t expectedState;
    std::vector<std::string> expectedTools;
    bool outputIsFolder = false;
};

TEST_F(ConvertTest, EveryOutcomeLeavesNothingBehindAndKeepsTheOldOutputUnlessFinished) {
    const FailureCase cases[] = {
        {"all tools work: the output is replaced", nullptr, nullptr, STATE_FINISHED, kAllTools},
        {"the first tool fails: the others still run", "TW_FAIL_TOOL", "mobi2html", STATE_FAILED, kAllTools},
        {"the second tool fails", "TW_FAIL_TOOL", "wkhtmltopdf", STATE_FAILED, kAllTools},
        {"the third tool fails", "TW_FAIL_TOOL", "Pdf2Epub", STATE_FAILED, kAllTools},
        {"the EPUB is empty", "TW_EMPTY_EPUB", "1", STATE_FAILED, kAllTools},
        {"the EPUB is a link to another file", "TW_EPUB_LINK", "/etc/hostname", STATE_FAILED, kAllTools},
        {"the EPUB is no book at all: the check finds it unreadable", "TW_PLAIN_EPUB", "1", STATE_FAILED, kAllTools},
        {"the output cannot be written", nullptr, nullptr, STATE_FAILED, kAllTools, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(m_output, ec);
        std::filesystem::remove(m_log, ec);
        if (c.outputIsFolder) {
            std::filesystem::create_directories(m_output + "/inside");
        } else {
            WriteFile(m_output, kOld);
        }
        std::optional<EnvGuard> control;
        if (c.variable) control.emplace(c.variable, c.value);

        EXPECT_EQ(c.expectedState, ConvertBook(m_source));
        EXPECT_EQ(c.expectedTools, ToolsRun());
        if (c.outputIsFolder) {
            EXPECT_EQ(std::set<std::string>{"inside"}, ListFolder(m_output));
        } else if (c.expectedState == STATE_FINISHED) {
            EXPECT_EQ("<html><body><pre>" + kBook + "</pre></body></html>\n", StandInEpubPage(m_output));
        } else {
            EXPECT_EQ(kOld, ReadFile(m_output));
        }
        ExpectNothingLeftBehind();
    }
}

struct ReasonCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* expectedReason;
    bool outputIsFolder = false;
    int64_t timeLimitSeconds = 0;  // 0: the default
};

// A failed book's reason: what the first failing tool said about it, without the tool's
// name and the scratch file's name, else the step that failed.
TEST_F(ConvertTest, FailedBookGetsTheReasonOfTheFirstStepThatFailed) {
    const ReasonCase cases[] = {
        {"the first tool names the cause",
         {{"TW_FAIL_TOOL", "mobi2html"}, {"TW_FAIL_LINE", "mobi2html: @INPUT@: the book is DRM-protected"}},
         "the book is DRM-protected"},
        {"the cause follows lots of other output",
         {{"TW_FAIL_TOOL", "mobi2html"},
          {"TW_FAIL_FILLER", "20000"},
          {"TW_FAIL_LINE", "mobi2html: @INPUT@: not a Mobipocket book"}},
         "not a Mobipocket book"},
        {"the cause comes in two pieces",
         {{"TW_FAIL_TOOL", "mobi2html"},
          {"TW_FAIL_SPLIT", "1"},
          {"TW_FAIL_LINE", "mobi2html: @INPUT@: the book is damaged (it holds no text)"}},
         "the book is damaged (it holds no text)"},
        {"no scratch name after the tool name",
         {{"TW_FAIL_TOOL", "mobi2html"}, {"TW_FAIL_LINE", "mobi2html: the book's text is damaged"}},
         "the book's text is damaged"},
        {"the book has no text",
         {{"TW_FAIL_TOOL", "mobi2html"}, {"TW_FAIL_LINE", "mobi2html: @INPUT@: the book has no readable text"}},
         "the book has no readable text"},
        {"a tool over its memory limit",
         {{"TW_FAIL_TOOL", "mobi2html"}, {"TW_FAIL_LINE", "mobi2html: out of memory"}},
         "the book needs more memory than a conversion may use"},
        {"a tool names a scratch path with the real cause",
         {{"TW_FAIL_TOOL", "Pdf2Epub"},
          {"TW_FAIL_LINE", "Pdf2Epub: cannot write \"@SCRATCH@/x.epub\": No space left on device"}},
         "cannot write a scratch file: No space left on device"},
        {"a tool crashes without a word",
         {{"TW_CRASH_TOOL", "wkhtmltopdf"}},
         "the page could not be rendered as a PDF: the tool crashed or ran out of memory"},
        {"a tool runs too long",
         {{"TW_HANG_TOOL", "wkhtmltopdf"}},
         "rendering the page as a PDF took too long",
         false,
         1},
        {"the first tool fails silently", {{"TW_FAIL_TOOL", "mobi2html"}}, "the book could not be turned into a page"},
        {"the first tool's line names another tool",
         {{"TW_FAIL_TOOL", "mobi2html"}, {"TW_FAIL_LINE", "Pdf2Epub: @INPUT@: not this one"}},
         "the book could not be turned into a page"},
        {"the second tool names the cause",
         {{"TW_FAIL_TOOL", "wkhtmltopdf"},
          {"TW_FAIL_LINE", "wkhtmltopdf wrapper: wkhtmltopdf did not finish within 30 minutes"}},
         "wkhtmltopdf did not finish within 30 minutes"},
        {"the second tool fails silently",
         {{"TW_FAIL_TOOL", "wkhtmltopdf"}},
         "the page could not be rendered as a PDF"},
        {"the third tool names the cause",
         {{"TW_FAIL_TOOL", "Pdf2Epub"}, {"TW_FAIL_LINE", "Pdf2Epub: the PDF is password-protected"}},
         "the PDF is password-protected"},
        {"the third tool fails silently", {{"TW_FAIL_TOOL", "Pdf2Epub"}}, "the PDF could not be turned into an EPUB"},
        {"the EPUB is empty", {{"TW_EMPTY_EPUB", "1"}}, "the PDF could not be turned into an EPUB"},
        {"the output cannot be written",
         {},
         "the EPUB could not be written to the output folder: Is a directory",
         true},
    };
    EnvGuard pidFile("TW_PID_FILE", m_root / "hung-group");
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(m_output, ec);
        if (c.outputIsFolder) std::filesystem::create_directories(m_output + "/inside");
        std::vector<std::unique_ptr<EnvGuard>> environment;
        for (const auto& [name, value] : c.environment) environment.push_back(std::make_unique<EnvGuard>(name, value));

        MobiEpubEng engine;
        if (c.timeLimitSeconds > 0) engine.SetToolTimeLimit(c.timeLimitSeconds, 0);
        ReasonLog log{&engine, {}};
        engine.SetCallback(&ReasonLog::Callback, &log);
        engine.AddItem(m_source);
        engine.SetOutputFolder(m_root / "out");
        ASSERT_TRUE(engine.Start());
        engine.WaitForWorker();
        EXPECT_EQ(STATE_FAILED, engine.GetItem(0).nState);
        EXPECT_EQ(std::vector<std::string>{c.expectedReason}, log.reasons);
    }
}

// In one batch each failed book gets its own reason, and a book that fails before any
// tool runs gets the step's text.
// One book after another and both at once.
TEST_F(ConvertTest, EachFailedBookOfABatchGetsItsOwnReason) {
    EnvGuard fail("TW_FAIL_TOOL", "mobi2html");
    EnvGuard line("TW_FAIL_LINE", "mobi2html: @INPUT@: the book is DRM-protected");
    for (int32_t jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        MobiEpubEng engine;
        engine.SetParallelJobs(jobs);
        ReasonLog log{&engine, {}};
        engine.SetCallback(&ReasonLog::Callback, &log);
        engine.AddItem(m_source);
        engine.AddItem(m_root / "books/missing.mobi");
        engine.SetOutputFolder(m_root / "out");
        ASSERT_TRUE(engine.Start());
        engine.WaitForWorker();
        EXPECT_EQ(2u, log.reasons.size());
        EXPECT_EQ("the book is DRM-protected", engine.GetFailureReason(0));
        EXPECT_EQ("the book could not be copied: No such file or directory", engine.GetFailureReason(1));
    }
}

// The output is put in place through a hidden temporary file beside it; a name at the
// file system's limit must still work.
TEST_F(ConvertTest, LongOutputNameIsWritten) {
    std::string name(250, 'x');
    WriteFile(m_root / ("books/" + name + ".mobi"), kBook);
    EXPECT_EQ(STATE_FINISHED, ConvertBook(m_root / ("books/" + name + ".mobi")));
    EXPECT_EQ(std::set<std::string>{name + ".epub"}, ListFolder(m_root / "out"));
    EXPECT_TRUE(ListFolder(m_root / "data/Tomewright").empty());
}

// Another program writes a file of the output's name while the book is converted: with
// the keep policy (no answer "replace") that file is kept and the book ends as stopped.
TEST_F(ConvertTest, OutputThatAppearsMeanwhileIsKeptUnlessReplaceWasAnswered) {
    EnvGuard take("TW_TAKE_OUTPUT", m_output);
    MobiEpubEng engine;
    engine.AddItem(m_source);
    engine.SetOutputFolder(m_root / "out");
    ASSERT_TRUE(engine.Start());
    engine.WaitForWorker();
    ConvertItem item = engine.GetItem(0);
    EXPECT_EQ(STATE_STOPPED, item.nState);
    EXPECT_TRUE(item.bKept);
    EXPECT_EQ("an output file of that name appeared meanwhile and was kept", item.strReason);
    EXPECT_EQ("taken\n", ReadFile(m_output));
    ExpectNothingLeftBehind();

    // When the output was there and the user answered "replace", it is replaced.
    EXPECT_EQ(STATE_FINISHED, ConvertBook(m_source));
    EXPECT_EQ("<html><body><pre>" + kBook + "</pre></body></html>\n", StandInEpubPage(m_output));
    ExpectNothingLeftBehind();
}

// A book's page without a title gets the book's file name without its extension.
TEST_F(ConvertTest, UntitledBookIsCalledByItsFileName) {
    WriteFile(m_root / "books/Tom & Jerry.v2.mobi", "<title></title>");
    EXPECT_EQ(STATE_FINISHED, ConvertBook(m_root / "books/Tom & Jerry.v2.mobi"));
    EXPECT_NE(std::string::npos,
              ReadFile(m_root / "out/Tom & Jerry.v2.epub").find("<title>Tom &amp; Jerry.v2</title>"));
}

TEST_F(ConvertTest, MissingSourceRunsNoTool) {
    EXPECT_EQ(STATE_FAILED, ConvertBook(m_root / "books/missing.mobi"));
    EXPECT_TRUE(ToolsRun().empty());
    EXPECT_TRUE(ListFolder(m_root / "data/Tomewright").empty());
    EXPECT_TRUE(ListFolder(m_root / "out").empty());
}

// A stop while a tool runs ends that tool (and its child) and starts no further tool.
TEST_F(ConvertTest, StopInEachStageEndsTheToolAndKeepsTheOldOutput) {
    for (size_t stage = 0; stage < kAllTools.size(); ++stage) {
        const std::string& tool = kAllTools[stage];
        SCOPED_TRACE(tool);
        std::error_code ec;
        std::filesystem::remove(m_log, ec);
        std::string pidFile = m_root / ("group-" + tool);
        EnvGuard hang("TW_HANG_TOOL", tool);
        EnvGuard file("TW_PID_FILE", pidFile);
        WriteFile(m_output, kOld);

        MobiEpubEng engine;
        Start(engine, m_source);
        ASSERT_TRUE(WaitForFile(pidFile, 10000));
        pid_t group = std::stoi(ReadFile(pidFile));
        engine.Stop();
        engine.WaitForWorker();

        EXPECT_EQ(STATE_STOPPED, engine.GetItem(0).nState);
        EXPECT_EQ(std::vector<std::string>(kAllTools.begin(), kAllTools.begin() + stage + 1), ToolsRun());
        EXPECT_FALSE(platform::ProcessGroupAlive(group));
        EXPECT_EQ(kOld, ReadFile(m_output));
        ExpectNothingLeftBehind();
    }
}

// The check reads the book's page while the renderer works: a stop then (a long page, so
// that its reading is still under way) ends the book as stopped, with no thread of the check
// left and nothing left behind.
TEST_F(ConvertTest, StopWhileThePageIsCheckedLeavesNoThread) {
    auto threads = [] {
        size_t count = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
        return count;
    };
    std::string book;
    for (int i = 0; book.size() < (8u << 20); ++i) book += "word" + std::to_string(i % 1000) + " <b>bold</b><br>\n";
    WriteFile(m_source, book);
    const std::string pidFile = m_root / "group";
    EnvGuard hang("TW_HANG_TOOL", "wkhtmltopdf");
    EnvGuard file("TW_PID_FILE", pidFile);
    WriteFile(m_output, kOld);
    const size_t before = threads();

    MobiEpubEng engine;
    Start(engine, m_source);
    ASSERT_TRUE(WaitForFile(pidFile, 10000));
    engine.Stop();
    engine.WaitForWorker();

    EXPECT_EQ(STATE_STOPPED, engine.GetItem(0).nState);
    EXPECT_EQ(before, threads());
    EXPECT_EQ(kOld, ReadFile(m_output));
    EXPECT_TRUE(ListFolder(m_root / "data/Tomewright").empty())
        << "scratch: " << ::testing::PrintToString(ListFolder(m_root / "data/Tomewright"));
    EXPECT_EQ(book, ReadFile(m_source));
}

TEST_F(ConvertTest, SecondToolGetsThePageSizeAndTheRewrittenPage) {
    struct SizeCase {
        int32_t width, height;  // 0: never set, A4
        const char* expected;
    };
    for (const SizeCase& c : {SizeCase{0, 0, "--page-width|210|--page-height|297|"},
                              SizeCase{148, 210, "--page-width|148|--page-height|210|"}}) {
        SCOPED_TRACE(c.expected);
        std::error_code ec;
        std::filesystem::remove(m_log, ec);
        std::filesystem::remove(m_output, ec);
        EXPECT_EQ(STATE_FINISHED, ConvertBook(m_source, c.width, c.height));

        std::string line = LogLine("wkhtmltopdf|");
        ASSERT_EQ(0u, line.find(std::string("wkhtmltopdf|") + c.expected)) << line;
        // Then the rewritten page (in this conversion's own HTML folder) and the PDF.
        std::string scratch = m_root / "data/Tomewright/tmpmobi";
        std::string rest = line.substr(std::strlen("wkhtmltopdf|") + std::strlen(c.expected));
        std::string page = rest.substr(0, rest.find('|'));
        std::string pdf = rest.substr(rest.find('|') + 1);
        EXPECT_EQ(0u, page.find(scratch)) << page;
        // All inside the conversion's own folder, named after it.
        std::string base = pdf.substr(0, pdf.rfind('/'));
        std::string name = base.substr(base.rfind('/') + 1);
        EXPECT_EQ(base + "/" + name + ".pdf", pdf);
        EXPECT_EQ(base + "/html/new_" + name + ".html", page);
    }
}

TEST_F(ConvertTest, GifImagesReachTheSecondToolAsJpegCopies) {
    WriteFile(m_root / "pic.gif", testsupport::SolidGif(1, 1, 255, 0, 0));
    EnvGuard withGif("TW_GIF_FILE", m_root / "pic.gif");
    EXPECT_EQ(STATE_FINISHED, ConvertBook(m_source));
    EXPECT_NE(std::string::npos, LogLine("listing ").find("__pic.jpg")) << LogLine("listing ");
    EXPECT_NE(std::string::npos, ReadFile(m_output).find("<img src=\"__pic.jpg\"/>"));
    ExpectNothingLeftBehind();
}

}  // namespace
