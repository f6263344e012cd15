// SPDX-License-Identifier: GPL-3.0-or-later
// tomewright-cli as a process, with stand-in tools in core/ beside a copy of it: statuses,
// exit codes, what happens to existing outputs, Ctrl-C, and two instances at once.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/Process.h"
#include "platform/Version.h"
#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

extern char** environ;

using namespace testsupport;

namespace {

// A started tomewright-cli whose standard output and error go to files.
struct CliProcess {
    pid_t pid = -1;
    std::string out, err;

    int Wait() const {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Out() const { return ReadFile(out); }
    std::string Err() const { return ReadFile(err); }
};

CliProcess StartCli(const std::vector<std::string>& args, const std::string& logFolder, const std::string& tag,
                    const std::string& input = "/dev/null", const std::string& program = TW_CLI_PATH) {
    CliProcess process;
    process.out = logFolder + "/" + tag + ".out";
    process.err = logFolder + "/" + tag + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, process.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, process.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&process.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) process.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return process;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The batch's last line: how many books ended in which way (stopped ones only when any were).
std::string SummaryLine(int finished, int warnings, int failed, int kept, int stopped) {
    return std::to_string(finished) + " converted, " + std::to_string(warnings) + " with warnings, " +
           std::to_string(failed) + " failed, " + std::to_string(kept) + " kept" +
           (stopped > 0 ? ", " + std::to_string(stopped) + " stopped" : "") + "\n";
}

class CliProcessTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"books", "out", "data", "logs"})
            std::filesystem::create_directories(m_root / folder);
        WriteFile(m_root / "books/alpha.mobi", "ALPHA book bytes\n");
        WriteFile(m_root / "books/beta.mobi", "BETA book bytes\n");
    }
    int RunCli(const std::vector<std::string>& args, std::string& out, std::string& err,
               const std::string& input = "/dev/null", const std::string& program = TW_CLI_PATH) {
        CliProcess process = StartCli(args, m_root / "logs", "run", input, program);
        EXPECT_GT(process.pid, 0);
        int status = process.Wait();
        out = process.Out();
        err = process.Err();
        return status;
    }
    std::string Epub(const std::string& bookText) const {
        return "<html><body><pre>" + bookText + "</pre></body></html>\n";
    }
    void ExpectScratchEmpty() const { EXPECT_TRUE(ListFolder(m_root / "data/Tomewright").empty()); }

    TempDir m_root{"tw-cli"};
    EnvGuard m_data{"XDG_DATA_HOME", m_root / "data"};
};

// A missing folder named with its "/" and an empty argument are missing books, each named on
// its line: not files of another kind, and never a line without a name.
TEST_F(CliProcessTest, AMissingFolderAndAnEmptyNameAreMissingBooks) {
    std::string out, err;
    const int status = RunCli({"-o", m_root / "out", m_root / "nodir/", ""}, out, err);
    EXPECT_EQ(1, status);
    EXPECT_TRUE(Contains(out, "] nodir: Failed: no such file\n")) << out;
    EXPECT_TRUE(Contains(out, "] '': Failed: no such file\n")) << out;
    EXPECT_FALSE(Contains(out, "] : ")) << out;
}

// A folder without a book says so instead of ending in a silent count of nothing.
TEST_F(CliProcessTest, AFolderWithoutBooksSaysSo) {
    std::filesystem::create_directories(m_root / "empty/sub");
    testsupport::WriteFile(m_root / "empty/sub/notes.txt", "not a book");
    std::string out, err;
    EXPECT_EQ(0, RunCli({"-o", m_root / "out", m_root / "empty"}, out, err));
    EXPECT_TRUE(Contains(err, "No books in the folder '" + (m_root / "empty") +
                                  "': no .mobi, .azw3, .azw or .prc file in it or its subfolders.\n"))
        << err;
}

TEST_F(CliProcessTest, StatusesAndExitCodes) {
    std::string out, err;
    int status = RunCli(
        {"-o", m_root / "out", m_root / "books/alpha.mobi", m_root / "books/notes.txt", m_root / "books/missing.mobi"},
        out, err);
    EXPECT_EQ(1, status);  // two of the three arguments could not be converted
    // One line per book as it ends; the books that cannot be converted end first.
    EXPECT_TRUE(
        out.starts_with("[1/3] notes.txt: Failed: not a .mobi, .azw3, .azw or .prc file\n"
                        "[2/3] missing.mobi: Failed: no such file\n"
                        "[3/3] alpha.mobi: Finished with a warning: "))
        << out;
    EXPECT_FALSE(Contains(out, "Running")) << out;
    EXPECT_TRUE(out.ends_with(SummaryLine(1, 1, 2, 0, 0))) << out;
    EXPECT_EQ("", err);
    EXPECT_EQ(Epub("ALPHA book bytes\n"), StandInEpubPage(m_root / "out/alpha.epub"));

    // A failed book's line carries the reason: the tool's own words, or the failed step.
    const std::pair<const char*, const char*> failures[] = {
        {"mobi2html: @INPUT@: the book is DRM-protected", "the book is DRM-protected"},
        {"", "the book could not be turned into a page"},
    };
    for (const auto& [toolLine, reason] : failures) {
        SCOPED_TRACE(reason);
        EnvGuard fail("TW_FAIL_TOOL", "mobi2html");
        EnvGuard line("TW_FAIL_LINE", toolLine);
        EXPECT_EQ(1, RunCli({"-o", m_root / "out", m_root / "books/beta.mobi"}, out, err));
        EXPECT_TRUE(Contains(out, "[1/1] beta.mobi: Failed: " + std::string(reason) + "\n")) << out;
        EXPECT_FALSE(std::filesystem::exists(m_root / "out/beta.epub"));
    }
    ExpectScratchEmpty();

    EXPECT_EQ(2, RunCli({"--page-size=20x30", m_root / "books/beta.mobi"}, out, err));
    EXPECT_TRUE(Contains(err, "out of range")) << err;
    EXPECT_EQ(0, RunCli({"--help"}, out, err));
    EXPECT_TRUE(Contains(out, "Usage: tomewright-cli")) << out;
    EXPECT_TRUE(Contains(out, "--version")) << out;
    EXPECT_EQ(0, RunCli({"--version"}, out, err));
    EXPECT_EQ("tomewright-cli " + std::string(platform::ProgramVersion()) + "\n", out);
    EXPECT_FALSE(std::string(platform::ProgramVersion()).empty());
}

// A folder that cannot be written fails before the first book, with the system's reason;
// a file name with terminal escape sequences is printed escaped.
TEST_F(CliProcessTest, UnwritableOutputFolderFailsFirstAndNamesAreEscaped) {
    std::string out, err;
    EXPECT_EQ(2, RunCli({"-o", "/proc/self", m_root / "books/alpha.mobi"}, out, err));
    EXPECT_TRUE(Contains(err, "The output folder cannot be written: /proc/self")) << err;
    EXPECT_FALSE(Contains(out, "Running")) << out;
    ExpectScratchEmpty();

    std::string hostile = "\x1b]0;owned\x07\x1b[2J.mobi";
    WriteFile(m_root / ("books/" + hostile), "HOSTILE\n");
    EXPECT_EQ(0, RunCli({"-o", m_root / "out", m_root / ("books/" + hostile)}, out, err));
    EXPECT_FALSE(Contains(out + err, "\x1b")) << out;
    EXPECT_TRUE(Contains(out, "] \\x1b]0;owned\\x07\\x1b[2J.mobi: Finished")) << out;
}

TEST_F(CliProcessTest, ExistingOutputIsKeptOrReplacedAsAsked) {
    struct Case {
        const char* option;  // nullptr: the default (ask), with no terminal on standard input
        bool replaced;
        const char* line;
    };
    const char kKept[] = "[1/1] alpha.mobi: Kept: an output file of that name was already there and was kept\n";
    for (const Case& c :
         {Case{"--existing=keep", false, kKept}, Case{"--existing=replace", true, "[1/1] alpha.mobi: Finished"},
          Case{nullptr, false, kKept}}) {
        SCOPED_TRACE(c.option ? c.option : "default");
        WriteFile(m_root / "out/alpha.epub", "old");
        std::vector<std::string> args = {"-o", m_root / "out", m_root / "books/alpha.mobi"};
        if (c.option) args.insert(args.begin(), c.option);
        std::string out, err;
        EXPECT_EQ(0, RunCli(args, out, err)) << out << err;
        EXPECT_TRUE(out.starts_with(c.line)) << out;
        EXPECT_FALSE(Contains(out, "Stopped")) << out;
        EXPECT_TRUE(out.ends_with(c.replaced ? SummaryLine(1, 1, 0, 0, 0) : SummaryLine(0, 0, 0, 1, 0))) << out;
        EXPECT_EQ(c.replaced ? Epub("ALPHA book bytes\n") : "old", StandInEpubPage(m_root / "out/alpha.epub"));
    }
    ExpectScratchEmpty();
}

// Ctrl-C (or a polite kill) while a tool is running: the tool goes, the batch ends as
// stopped, the existing output stays.
TEST_F(CliProcessTest, StopSignalStopsTheBatchCleanly) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::string pidFile = m_root / ("group" + std::to_string(signal));
        EnvGuard hang("TW_HANG_TOOL", "wkhtmltopdf");
        EnvGuard file("TW_PID_FILE", pidFile);
        WriteFile(m_root / "out/alpha.epub", "old");
        CliProcess cli = StartCli({"--existing=replace", "-j", "1", "-o", m_root / "out", m_root / "books/alpha.mobi",
                                   m_root / "books/beta.mobi"},
                                  m_root / "logs", "stop");
        ASSERT_GT(cli.pid, 0);
        ASSERT_TRUE(WaitForFile(pidFile, 10000));
        pid_t group = std::stoi(ReadFile(pidFile));
        kill(cli.pid, signal);
        EXPECT_EQ(130, cli.Wait());
        std::string out = cli.Out();
        EXPECT_TRUE(Contains(out, "[1/2] alpha.mobi: Stopped\n")) << out;
        EXPECT_TRUE(Contains(out, "[2/2] beta.mobi: Stopped\n")) << out;
        EXPECT_TRUE(Contains(out, "The converting stopped.")) << out;
        EXPECT_FALSE(Contains(out, "beta.mobi: Running")) << out;
        EXPECT_FALSE(platform::ProcessGroupAlive(group));
        EXPECT_EQ("old", StandInEpubPage(m_root / "out/alpha.epub"));
        EXPECT_FALSE(std::filesystem::exists(m_root / "out/beta.epub"));
        ExpectScratchEmpty();
    }
}

// Two instances converting different books into one folder at the same time, sharing
// one scratch folder: each output is its own book.
TEST_F(CliProcessTest, TwoInstancesAtOnceKeepTheirBooksApart) {
    EnvGuard slow("TW_TOOL_DELAY", "0.3");
    const std::string tools = m_root / "logs/first-tools.log";
    std::optional<EnvGuard> log(std::in_place, "TW_TOOL_LOG", tools);
    CliProcess first = StartCli({"-o", m_root / "out", m_root / "books/alpha.mobi"}, m_root / "logs", "first");
    // Staggered, so that the second one starts while the first is between its tools: once the
    // first has started its second tool.
    for (int waited = 0; waited < 30000 && ReadFile(tools).find("wkhtmltopdf") == std::string::npos; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(ReadFile(tools).find("wkhtmltopdf"), std::string::npos);
    log.reset();
    CliProcess second = StartCli({"-o", m_root / "out", m_root / "books/beta.mobi"}, m_root / "logs", "second");
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(0, first.Wait()) << first.Out() << first.Err();
    EXPECT_EQ(0, second.Wait()) << second.Out() << second.Err();
    EXPECT_EQ(Epub("ALPHA book bytes\n"), StandInEpubPage(m_root / "out/alpha.epub"));
    EXPECT_EQ(Epub("BETA book bytes\n"), StandInEpubPage(m_root / "out/beta.epub"));
    EXPECT_EQ((std::set<std::string>{"alpha.epub", "beta.epub"}), ListFolder(m_root / "out"));
    ExpectScratchEmpty();
}

// A batch whose pages carry a GIF (the fix-up decodes and encodes images on the worker
// threads) and which has a failing book ends with status 1 every time: nothing breaks
// while the program shuts down.
TEST_F(CliProcessTest, BatchWithAGifAndAFailureExitsCleanlyEveryTime) {
    WriteFile(m_root / "red.gif", testsupport::SolidGif(1, 1, 255, 0, 0));
    EnvGuard gif("TW_GIF_FILE", m_root / "red.gif");
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        std::string out, err;
        EXPECT_EQ(1, RunCli({"--existing=replace", "-o", m_root / "out", m_root / "books/alpha.mobi",
                             m_root / "books/beta.mobi", m_root / "books/missing.mobi"},
                            out, err))
            << out << err;
        EXPECT_TRUE(Contains(out, SummaryLine(2, 2, 1, 0, 0))) << out;
    }
    ExpectScratchEmpty();
}

// The --json lines of a run, each read back by a JSON parser.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(event.is_discarded()) << line;
        lines.push_back(event);
    }
    return lines;
}

// A missing output folder is made with its parents, as mkdir -p does; one that cannot be
// made is refused with the system's reason before any book.
TEST_F(CliProcessTest, MissingOutputFolderIsMadeWithItsParents) {
    std::string out, err;
    const std::string folder = m_root / "new/deeper/out";
    EXPECT_EQ(0, RunCli({"-o", folder, m_root / "books/alpha.mobi"}, out, err)) << out << err;
    EXPECT_EQ(Epub("ALPHA book bytes\n"), StandInEpubPage(folder + "/alpha.epub"));

    EXPECT_EQ(2, RunCli({"-o", m_root / "books/alpha.mobi/out", m_root / "books/beta.mobi"}, out, err));
    EXPECT_TRUE(
        Contains(err, "The output folder cannot be made: " + (m_root / "books/alpha.mobi/out") + ": Not a directory"))
        << err;
    EXPECT_FALSE(Contains(out, "Running")) << out;
    ExpectScratchEmpty();
}

// -j2: two books side by side, each running before either is finished.
TEST_F(CliProcessTest, TwoBooksAtOnceWithAttachedJobCount) {
    EnvGuard slow("TW_TOOL_DELAY", "0.3");
    std::string out, err;
    EXPECT_EQ(
        0, RunCli({"--json", "-j2", "-o", m_root / "out", m_root / "books/alpha.mobi", m_root / "books/beta.mobi"}, out,
                  err))
        << out << err;
    const size_t firstFinished = out.find("\"finished\"");
    ASSERT_NE(std::string::npos, firstFinished) << out;
    EXPECT_LT(out.find("alpha.mobi\",\"status\":\"running\""), firstFinished) << out;
    EXPECT_LT(out.find("beta.mobi\",\"status\":\"running\""), firstFinished) << out;
    EXPECT_EQ(Epub("BETA book bytes\n"), StandInEpubPage(m_root / "out/beta.epub"));
}

// --files-from: names with spaces one a line, names with line feeds NUL-separated, from a
// file or standard input; a list that cannot be read stops before any book.
TEST_F(CliProcessTest, BooksFromAList) {
    const std::string spaced = m_root / "books/with two spaces.mobi";
    const std::string newline = m_root / "books/line\nfeed.mobi";
    WriteFile(spaced, "SPACED\n");
    WriteFile(newline, "NEWLINE\n");
    WriteFile(m_root / "lines.txt", spaced + "\n\n" + (m_root / "books/alpha.mobi") + "\n");
    WriteFile(m_root / "nul.txt", newline + std::string(1, '\0') + spaced);  // no end after the last
    struct Case {
        std::vector<std::string> args;
        std::string input;  // standard input
        std::set<std::string> outputs;
    };
    const Case cases[] = {
        {{"--files-from", m_root / "lines.txt"}, "/dev/null", {"with two spaces.epub", "alpha.epub"}},
        {{"--files-from=-"}, m_root / "lines.txt", {"with two spaces.epub", "alpha.epub"}},
        {{"-0", "--files-from", m_root / "nul.txt"}, "/dev/null", {"line\nfeed.epub", "with two spaces.epub"}},
        {{"--files-from", "-", "--null", m_root / "books/beta.mobi"},
         m_root / "nul.txt",
         {"line\nfeed.epub", "with two spaces.epub", "beta.epub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::filesystem::remove_all(m_root / "out");
        std::vector<std::string> args = {"-o", m_root / "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(0, RunCli(args, out, err, c.input)) << out << err;
        EXPECT_EQ(c.outputs, ListFolder(m_root / "out"));
    }
    EXPECT_EQ(Epub("NEWLINE\n"), StandInEpubPage(m_root / "out/line\nfeed.epub"));

    std::string out, err;
    EXPECT_EQ(2, RunCli({"-o", m_root / "out", "--files-from", m_root / "missing.txt"}, out, err));
    EXPECT_TRUE(
        Contains(err, "Cannot read the list of books '" + (m_root / "missing.txt") + "': No such file or directory."))
        << err;
    EXPECT_FALSE(Contains(out, "Running")) << out;
    // A list naming a book that is not there: that book fails, the others convert.
    WriteFile(m_root / "gone.txt", (m_root / "books/gone.mobi") + "\n" + (m_root / "books/beta.mobi") + "\n");
    std::filesystem::remove_all(m_root / "out");
    EXPECT_EQ(1, RunCli({"-o", m_root / "out", "--files-from", m_root / "gone.txt"}, out, err));
    EXPECT_TRUE(Contains(out, "gone.mobi: Failed: no such file\n")) << out;
    EXPECT_TRUE(Contains(out, SummaryLine(1, 1, 1, 0, 0))) << out;
}

// --json: every line an object a JSON parser reads; each book's events in order with its
// status, reason and output; the batch's counts last.
TEST_F(CliProcessTest, JsonLinesFollowTheBatch) {
    WriteFile(m_root / "out/beta.epub", "old");
    EnvGuard fail("TW_FAIL_TOOL", "mobi2html");
    EnvGuard line("TW_FAIL_LINE", "mobi2html: @INPUT@: the book is DRM-protected");
    std::string out, err;
    EXPECT_EQ(1, RunCli({"--json", "--existing=keep", "-j1", "-o", m_root / "out", m_root / "books/alpha.mobi",
                         m_root / "books/beta.mobi", m_root / "books/notes.txt"},
                        out, err))
        << out << err;
    const std::vector<nlohmann::json> events = JsonLines(out);
    ASSERT_EQ(6u, events.size()) << out;
    for (const nlohmann::json& event : events) {
        EXPECT_TRUE(event["time"].is_string() && event["time"].get<std::string>().size() == 24) << event;
    }
    struct Expected {
        std::string book, status;
        nlohmann::json reason, output;
    };
    const std::string alphaOut = m_root / "out/alpha.epub", betaOut = m_root / "out/beta.epub";
    const Expected expected[] = {
        {m_root / "books/notes.txt", "failed", "not a .mobi, .azw3, .azw or .prc file", nullptr},
        {m_root / "books/alpha.mobi", "running", nullptr, alphaOut},
        {m_root / "books/alpha.mobi", "failed", "the book is DRM-protected", nullptr},
        {m_root / "books/beta.mobi", "running", nullptr, betaOut},
        {m_root / "books/beta.mobi", "kept", "an output file of that name was already there and was kept", betaOut},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ("book", events[i]["event"]);
        EXPECT_EQ(expected[i].book, events[i]["book"]);
        EXPECT_EQ(expected[i].status, events[i]["status"]);
        EXPECT_EQ(expected[i].reason, events[i]["reason"]);
        EXPECT_EQ(expected[i].output, events[i]["output"]);
    }
    const nlohmann::json& batch = events.back();
    EXPECT_EQ("batch", batch["event"]);
    EXPECT_EQ("finished", batch["status"]);
    EXPECT_EQ(0, batch["finished"]);
    EXPECT_EQ(2, batch["failed"]);
    EXPECT_EQ(1, batch["kept"]);
    EXPECT_EQ(0, batch["stopped"]);
    EXPECT_EQ("old", ReadFile(betaOut));
}

// Three shards of one list, each run on its own: every book converted exactly once.
TEST_F(CliProcessTest, ThreeShardsConvertEveryBookOnce) {
    std::set<std::string> all;
    std::string list;
    for (int i = 0; i < 8; ++i) {
        const std::string book = m_root / ("books/book" + std::to_string(i) + ".mobi");
        WriteFile(book, "BOOK " + std::to_string(i) + "\n");
        all.insert(book);
        list = book + "\n" + list;  // the shards come from the sorted list, not the given order
    }
    WriteFile(m_root / "list.txt", list);
    std::multiset<std::string> converted;
    std::vector<size_t> shardSizes;
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        std::string out, err;
        EXPECT_EQ(0, RunCli({"--json", "--existing=keep", "--shard", std::to_string(k) + "/3", "-o", m_root / "out",
                             "--files-from", m_root / "list.txt"},
                            out, err))
            << out << err;
        size_t size = 0;
        for (const nlohmann::json& event : JsonLines(out)) {
            if (event["event"] == "book" && event["status"] == "finished") {
                converted.insert(event["book"].get<std::string>());
                ++size;
            }
        }
        shardSizes.push_back(size);
    }
    EXPECT_EQ(std::multiset<std::string>(all.begin(), all.end()), converted);
    EXPECT_EQ((std::vector<size_t>{3, 3, 2}), shardSizes);
    EXPECT_EQ(8u, ListFolder(m_root / "out").size());
}

// Each finished book's line and --json event carry what the check found; the stand-in's
// EPUB is no EPUB at all, so every book finishes with a warning, and the end counts them.
TEST_F(CliProcessTest, BookLinesAndJsonCarryTheCheck) {
    std::string out, err;
    EXPECT_EQ(0, RunCli({"--json", "-j1", "-o", m_root / "out", m_root / "books/alpha.mobi"}, out, err)) << err;
    const std::vector<nlohmann::json> events = JsonLines(out);
    ASSERT_EQ(3u, events.size()) << out;
    const nlohmann::json& finished = events[1];
    EXPECT_EQ("finished", finished["status"]);
    ASSERT_TRUE(finished["check"].is_object()) << finished;
    const std::string summary = finished["check"]["summary"].get<std::string>();
    EXPECT_TRUE(Contains(summary, "% of the text")) << summary;
    EXPECT_EQ(summary, finished["warning"]) << finished;
    EXPECT_LT(finished["check"]["text_permille"].get<int>(), 995);
    EXPECT_GT(finished["check"]["words"].get<int>(), 0);
    EXPECT_FALSE(finished["check"]["package_problems"].empty());
    EXPECT_TRUE(events[0]["check"].is_null() && events[0]["warning"].is_null()) << events[0];
    EXPECT_EQ(1, events[2]["finished"]);
    EXPECT_EQ(1, events[2]["warnings"]);

    EXPECT_EQ(0, RunCli({"--existing=replace", "-o", m_root / "out", m_root / "books/alpha.mobi"}, out, err));
    EXPECT_TRUE(Contains(out, "[1/1] alpha.mobi: Finished with a warning: " + summary + "\n")) << out;
    EXPECT_TRUE(Contains(out, SummaryLine(1, 1, 0, 0, 0))) << out;
}

// The rows of the table of an HTML report, each as its cells' texts, read with libxml2.
std::vector<std::vector<std::string>> ReportRows(const std::string& page) {
    std::vector<std::vector<std::string>> rows;
    htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), "report.html", "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc == nullptr) return rows;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//table/tbody/tr"), context);
    for (int i = 0; found && found->nodesetval && i < found->nodesetval->nodeNr; ++i) {
        std::vector<std::string> cells;
        for (xmlNode* cell = found->nodesetval->nodeTab[i]->children; cell; cell = cell->next) {
            if (cell->type != XML_ELEMENT_NODE) continue;
            xmlChar* text = xmlNodeGetContent(cell);
            cells.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            xmlFree(text);
        }
        rows.push_back(cells);
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return rows;
}

// --report writes a page (or JSON, by the name) with one row per book, the books with a
// warning first; a report that cannot be written fails the run with the system's reason.
TEST_F(CliProcessTest, ReportAsPageOrJson) {
    const std::vector<std::string> books = {m_root / "books/missing.mobi", m_root / "books/alpha.mobi",
                                            m_root / "books/beta.mobi"};
    for (const char* name : {"report.html", "report.JSON"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"--existing=replace", "--report", m_root / name, "-o", m_root / "out"};
        args.insert(args.end(), books.begin(), books.end());
        std::string out, err;
        EXPECT_EQ(1, RunCli(args, out, err)) << out << err;
        const std::string report = ReadFile(m_root / name);
        if (std::string(name).ends_with(".html")) {
            const auto rows = ReportRows(report);
            ASSERT_EQ(3u, rows.size()) << report;
            EXPECT_EQ("alpha.mobi", rows[0][0]);
            EXPECT_EQ("Finished (warning)", rows[0][1]);
            EXPECT_EQ(m_root / "out/alpha.epub", rows[0].back());
            EXPECT_EQ("missing.mobi", rows[2][0]);
            EXPECT_EQ("Failed", rows[2][1]);
            EXPECT_EQ("no such file", rows[2][7]);
        } else {
            const nlohmann::json data = nlohmann::json::parse(report, nullptr, false);
            ASSERT_FALSE(data.is_discarded()) << report;
            EXPECT_EQ(2, data["finished"]);
            EXPECT_EQ(2, data["warnings"]);
            EXPECT_EQ(1, data["failed"]);
            ASSERT_EQ(3u, data["books"].size());
            EXPECT_TRUE(data["books"][0]["warning"].get<bool>());
            EXPECT_TRUE(data["books"][0]["check"].is_object());
            EXPECT_EQ(m_root / "books/missing.mobi", data["books"][2]["source"]);
        }
    }
}

// A book that is not there is a failed book in every place that names it: its line, the
// summary, --json, the report and the exit status.
TEST_F(CliProcessTest, AMissingBookIsAFailedBookEverywhere) {
    const std::string missing = m_root / "books/nope.mobi";
    std::string out, err;
    EXPECT_EQ(1, RunCli({"-o", m_root / "out", m_root / "books/alpha.mobi", missing}, out, err));
    EXPECT_TRUE(Contains(out, "[1/2] nope.mobi: Failed: no such file\n")) << out;
    EXPECT_TRUE(out.ends_with(SummaryLine(1, 1, 1, 0, 0))) << out;
    EXPECT_FALSE(Contains(out + err, "Skipped")) << out << err;

    EXPECT_EQ(1, RunCli({"--json", "--existing=replace", "--report", m_root / "r.json", "-o", m_root / "out",
                         m_root / "books/alpha.mobi", missing},
                        out, err));
    const std::vector<nlohmann::json> events = JsonLines(out);
    ASSERT_FALSE(events.empty()) << out;
    EXPECT_EQ(missing, events.front()["book"]);
    EXPECT_EQ("failed", events.front()["status"]);
    EXPECT_EQ("no such file", events.front()["reason"]);
    EXPECT_EQ(1, events.back()["failed"]);
    const nlohmann::json report = nlohmann::json::parse(ReadFile(m_root / "r.json"));
    EXPECT_EQ(1, report["failed"]);
    EXPECT_EQ("Failed", report["books"][1]["status"]);
    EXPECT_EQ(missing, report["books"][1]["source"]);
}

// A folder is taken as the window takes it: the books inside it, through its subfolders,
// whatever their letter case, in name order; other files in it are passed over.
TEST_F(CliProcessTest, FoldersGiveTheirBooksThroughSubfolders) {
    const std::string library = m_root / "library";
    std::filesystem::create_directories(library + "/sub/deeper");
    WriteFile(library + "/a.mobi", "A\n");
    WriteFile(library + "/notes.txt", "not a book\n");
    WriteFile(library + "/sub/b.azw3", "B\n");
    WriteFile(library + "/sub/C.AZW", "C\n");
    WriteFile(library + "/sub/deeper/d.prc", "D\n");
    std::string out, err;
    EXPECT_EQ(0, RunCli({"--json", "-o", m_root / "out", library}, out, err)) << out << err;
    std::vector<std::string> finished;
    for (const nlohmann::json& event : JsonLines(out))
        if (event["event"] == "book" && event["status"] == "finished") finished.push_back(event["book"]);
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ((std::vector<std::string>{library + "/a.mobi", library + "/sub/C.AZW", library + "/sub/b.azw3",
                                        library + "/sub/deeper/d.prc"}),
              finished);
    EXPECT_EQ((std::set<std::string>{"a.epub", "b.epub", "C.epub", "d.epub"}), ListFolder(m_root / "out"));
    EXPECT_EQ(Epub("D\n"), StandInEpubPage(m_root / "out/d.epub"));
}

// The lines come as books end, numbered in that order; a book whose file name another
// book of the batch has too is named by its path.
TEST_F(CliProcessTest, LinesNumberedAsBooksEndWithPathsWhereNamesRepeat) {
    std::filesystem::create_directories(m_root / "books/a");
    std::filesystem::create_directories(m_root / "books/b");
    WriteFile(m_root / "books/a/x.mobi", "X1\n");
    WriteFile(m_root / "books/b/x.mobi", "X2\n");
    std::string out, err;
    EXPECT_EQ(1, RunCli({"-j2", "-o", m_root / "out", m_root / "books/a/x.mobi", m_root / "books/alpha.mobi",
                         m_root / "books/b/x.mobi", m_root / "books/gone.mobi"},
                        out, err))
        << out << err;
    std::istringstream lines(out);
    std::vector<std::string> bookLines;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("[")) bookLines.push_back(line);
    ASSERT_EQ(4u, bookLines.size()) << out;
    for (size_t i = 0; i < bookLines.size(); ++i)
        EXPECT_TRUE(bookLines[i].starts_with("[" + std::to_string(i + 1) + "/4] ")) << bookLines[i];
    EXPECT_TRUE(Contains(out, "] " + (m_root / "books/a/x.mobi") + ": Finished")) << out;
    EXPECT_TRUE(Contains(
        out, "] " + (m_root / "books/b/x.mobi") + ": Failed: another book in this batch has the same output name"))
        << out;
    EXPECT_TRUE(Contains(out, "] alpha.mobi: Finished")) << out;
    EXPECT_TRUE(Contains(out, "[1/4] gone.mobi: Failed: no such file")) << out;
}

// A pseudo-terminal for a test to play the user: the program gets its other end.
class PseudoTerminal {
public:
    PseudoTerminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) m_other = ptsname(m_master);
    }
    ~PseudoTerminal() {
        if (m_master >= 0) close(m_master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    bool Ready() const { return !m_other.empty(); }
    const std::string& OtherEnd() const { return m_other; }
    // Typed before the program reads: the terminal keeps the lines until it does.
    void Type(const std::string& text) const {
        ssize_t written = write(m_master, text.data(), text.size());
        EXPECT_EQ(static_cast<ssize_t>(text.size()), written);
    }
    // Everything the program wrote to it, until the program has closed its end.
    std::string ReadAll() const {
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // EIO once the other end is closed
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

private:
    int m_master = -1;
    std::string m_other;
};

// On a terminal the replace question offers the four answers and comes in list order,
// whatever order the books are converted in; "a" and "N" answer it for every book to come.
TEST_F(CliProcessTest, ReplaceQuestionOnATerminal) {
    // The later books are larger: side by side they are converted first.
    std::vector<std::string> books;
    for (int i = 0; i < 3; ++i) {
        books.push_back(m_root / ("books/q" + std::to_string(i) + ".mobi"));
        WriteFile(books.back(),
                  "Q" + std::to_string(i) + std::string(static_cast<size_t>(1000 * (i + 1) * (i + 1)), 'x') + "\n");
    }
    struct Case {
        const char* typed;
        int questions;
        std::vector<bool> replaced;
        const char* summary;
    };
    const Case cases[] = {
        {"a\n", 1, {true, true, true}, "3 converted, 3 with warnings, 0 failed, 0 kept\n"},
        {"N\n", 1, {false, false, false}, "0 converted, 0 with warnings, 0 failed, 3 kept\n"},
        {"n\nmaybe\ny\nno\n", 4, {false, true, false}, "1 converted, 1 with warnings, 0 failed, 2 kept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.Ready());
        for (int i = 0; i < 3; ++i) WriteFile(m_root / ("out/q" + std::to_string(i) + ".epub"), "old");
        terminal.Type(c.typed);
        std::vector<std::string> args = {"-j3", "-o", m_root / "out"};
        args.insert(args.end(), books.begin(), books.end());
        std::string out, err;
        EXPECT_EQ(0, RunCli(args, out, err, terminal.OtherEnd())) << out << err;
        const std::string prompt = "Do you want to replace it? [y]es / [n]o / [a]ll / [N]one ";
        size_t asked = 0;
        for (size_t at = err.find(prompt); at != std::string::npos; at = err.find(prompt, at + 1)) ++asked;
        EXPECT_EQ(static_cast<size_t>(c.questions), asked) << err;
        // Each book is asked about once, in list order.
        size_t last = 0;
        for (int i = 0; i < 3 && c.questions > 1; ++i) {
            const size_t at = err.find("q" + std::to_string(i) + ".epub' already exists.");
            ASSERT_NE(std::string::npos, at) << err;
            EXPECT_LE(last, at) << err;
            last = at;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.replaced[static_cast<size_t>(i)],
                      ReadFile(m_root / ("out/q" + std::to_string(i) + ".epub")) != "old")
                << i;
        EXPECT_TRUE(out.ends_with(c.summary)) << out;
    }
}

// A progress line on a terminal, redrawn in place; none in a file or with --json.
TEST_F(CliProcessTest, ProgressLineOnlyOnATerminal) {
    for (bool json : {false, true}) {
        SCOPED_TRACE(json);
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.Ready());
        std::vector<std::string> args = {"--existing=replace", "-o", m_root / "out", m_root / "books/alpha.mobi",
                                         m_root / "books/beta.mobi"};
        if (json) args.insert(args.begin(), "--json");
        // Standard output and error both on the terminal, as in a shell.
        CliProcess cli;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, terminal.OtherEnd().c_str(), O_WRONLY | O_NOCTTY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> all = {TW_CLI_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ASSERT_EQ(0, posix_spawn(&cli.pid, TW_CLI_PATH, &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
        const std::string shown = terminal.ReadAll();
        EXPECT_EQ(0, cli.Wait()) << shown;
        EXPECT_EQ(!json, Contains(shown, "\r\x1b[K1 of 2 books done")) << shown;
        EXPECT_EQ(!json, Contains(shown, "books done")) << shown;
        // The book lines and the summary are whole lines, the progress line wiped before each.
        if (!json) {
            EXPECT_TRUE(Contains(shown, "\r\x1b[K[2/2] ")) << shown;
        }
    }
    // Into a file: no progress line at all.
    std::string out, err;
    EXPECT_EQ(0, RunCli({"--existing=replace", "-o", m_root / "out", m_root / "books/alpha.mobi"}, out, err));
    EXPECT_FALSE(Contains(out + err, "\r")) << out;
    EXPECT_FALSE(Contains(out + err, "books done")) << out;
}

// The report's place is checked before the first book; a terminal, a device or a FIFO
// gets the report in place, "-" prints it, and another user's file is never taken from them.
TEST_F(CliProcessTest, ReportPathCheckedFirstAndNothingReplaced) {
    const std::string alpha = m_root / "books/alpha.mobi";
    struct Refused {
        std::string report;
        std::string reason;
    };
    const Refused refused[] = {
        {m_root / "no/such/folder/r.html", "No such file or directory"},
        {m_root / "books", "it is a folder"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.report);
        std::string out, err;
        EXPECT_EQ(2, RunCli({"--report", r.report, "-o", m_root / "out", alpha}, out, err));
        EXPECT_EQ("The report cannot be written: " + r.report + ": " + r.reason + "\n", err);
        EXPECT_EQ("", out);
        EXPECT_FALSE(std::filesystem::exists(m_root / "out/alpha.epub"));
    }

    // A FIFO, read by the test while the batch runs.
    const std::string fifo = m_root / "report.fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string received;
    std::thread reader([&] { received = ReadFile(fifo); });
    std::string out, err;
    EXPECT_EQ(0, RunCli({"--existing=replace", "--report", fifo, "-o", m_root / "out", alpha}, out, err)) << err;
    reader.join();
    EXPECT_TRUE(received.starts_with("<!DOCTYPE html>")) << received.substr(0, 60);
    EXPECT_TRUE(received.ends_with("</html>\n"));

    // "-" and /dev/stdout print it after the summary, whatever standard output is.
    for (const char* report : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(report);
        EXPECT_EQ(0, RunCli({"--existing=replace", "--report", report, "-o", m_root / "out", alpha}, out, err)) << err;
        const size_t summary = out.find(SummaryLine(1, 1, 0, 0, 0));
        ASSERT_NE(std::string::npos, summary) << out;
        EXPECT_EQ(out.find("<!DOCTYPE html>"), summary + SummaryLine(1, 1, 0, 0, 0).size()) << out;
        EXPECT_TRUE(out.starts_with("[1/1] alpha.mobi: Finished")) << out;
    }

    // Another user's file: root keeps its owner and mode; anyone else may not replace it.
    const std::string theirs = m_root / "theirs.html";
    WriteFile(theirs, "theirs");
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nullptr, nobody);
        ASSERT_EQ(0, chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid));
        ASSERT_EQ(0, chmod(theirs.c_str(), 0600));
        EXPECT_EQ(0, RunCli({"--existing=replace", "--report", theirs, "-o", m_root / "out", alpha}, out, err)) << err;
        struct stat st {};
        ASSERT_EQ(0, stat(theirs.c_str(), &st));
        EXPECT_EQ(nobody->pw_uid, st.st_uid);
        EXPECT_EQ(0600u, st.st_mode & 07777);
        EXPECT_TRUE(ReadFile(theirs).starts_with("<!DOCTYPE html>"));
    } else {
        ASSERT_EQ(0, chmod(theirs.c_str(), 0444));
        EXPECT_EQ(2, RunCli({"--report", theirs, "-o", m_root / "out", alpha}, out, err));
        EXPECT_EQ("The report cannot be written: " + theirs + ": Permission denied\n", err);
        EXPECT_EQ("theirs", ReadFile(theirs));
    }
}

// .azw3 and .prc books, made by the test, converted by the real tools into EPUBs named by
// the same rule as a .mobi book's.
TEST_F(CliProcessTest, Azw3AndPrcBooksConvertWithTheRealTools) {
    const std::filesystem::path realCore = std::filesystem::path(TW_REAL_CLI_PATH).parent_path() / "core";
    for (const char* tool : {"mobi2html", "wkhtmltopdf", "Pdf2Epub"})
        if (!std::filesystem::exists(realCore / tool)) GTEST_SKIP() << "the real tools are not built";
    ASSERT_TRUE(WriteMobiFile(m_root / "books/kindle.azw3", SampleBook()));
    ASSERT_TRUE(WriteMobiFile(m_root / "books/palm.PRC", SampleBook()));
    std::string out, err;
    EXPECT_EQ(0, RunCli({"-o", m_root / "out", m_root / "books/kindle.azw3", m_root / "books/palm.PRC"}, out, err,
                        "/dev/null", TW_REAL_CLI_PATH))
        << out << err;
    EXPECT_TRUE(Contains(out, "kindle.azw3: Finished")) << out;
    EXPECT_TRUE(Contains(out, "palm.PRC: Finished")) << out;
    EXPECT_EQ((std::set<std::string>{"kindle.epub", "palm.epub"}), ListFolder(m_root / "out"));
    ExpectScratchEmpty();
}

// With the real tools, on a machine where the sandbox cannot run: --require-sandbox fails
// the book with the renderer's reason; without it the book converts with a warning.
TEST_F(CliProcessTest, RequireSandboxWithTheRealRenderer) {
    const std::string book = std::string(TW_CORPUS_DIR) + "/libmobi-sample-cp1252.mobi";
    if (!std::filesystem::exists(book)) GTEST_SKIP() << "no test books";
    EnvGuard noSandbox("TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX", "1");
    struct Case {
        bool require;
        int status;
        std::vector<std::string> lineParts;
    };
    const Case cases[] = {
        {true,
         1,
         {"libmobi-sample-cp1252.mobi: Failed: no sandbox available, and rendering without it was not allowed\n"}},
        {false,
         0,
         {"libmobi-sample-cp1252.mobi: Finished with a warning: all text", "; converted without the sandbox\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.require);
        std::vector<std::string> args = {"--existing=replace", "-o", m_root / "out", book};
        if (c.require) args.insert(args.begin(), "--require-sandbox");
        std::string out, err;
        EXPECT_EQ(c.status, RunCli(args, out, err, "/dev/null", TW_REAL_CLI_PATH)) << out << err;
        for (const std::string& part : c.lineParts) EXPECT_TRUE(Contains(out, part)) << out;
        EXPECT_EQ(!c.require, std::filesystem::exists(m_root / "out/libmobi-sample-cp1252.epub"));
    }
    ExpectScratchEmpty();
}

}  // namespace
