// tomewright-cli as a process, with stand-in tools in core/ beside a copy of it: statuses,
// exit codes, what happens to existing outputs, Ctrl-C, and two instances at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/Process.h"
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

// The batch's last line: how many books ended in which way.
std::string SummaryLine(int finished, int warnings, int failed, int kept, int stopped) {
    return std::to_string(finished) + " finished, " + std::to_string(warnings) + " with warnings, " +
           std::to_string(failed) + " failed, " + std::to_string(kept) + " kept, " + std::to_string(stopped) +
           " stopped.";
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

TEST_F(CliProcessTest, StatusesAndExitCodes) {
    std::string out, err;
    int status = RunCli(
        {"-o", m_root / "out", m_root / "books/alpha.mobi", m_root / "books/notes.txt", m_root / "books/missing.mobi"},
        out, err);
    EXPECT_EQ(1, status);  // two of the three arguments could not be converted
    EXPECT_TRUE(Contains(out, "[1/1] alpha.mobi: Running...\n[1/1] alpha.mobi: Finished with a warning: ")) << out;
    EXPECT_TRUE(Contains(out, SummaryLine(1, 1, 2, 0, 0))) << out;
    EXPECT_TRUE(Contains(err, "notes.txt': not a .mobi file.")) << err;
    EXPECT_TRUE(Contains(err, "missing.mobi': no such file.")) << err;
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
        const char* note;
    };
    for (const Case& c :
         {Case{"--existing=keep", false, "keeping the existing"},
          Case{"--existing=replace", true, "replacing the existing"}, Case{nullptr, false, "keeping the existing"}}) {
        SCOPED_TRACE(c.option ? c.option : "default");
        WriteFile(m_root / "out/alpha.epub", "old");
        std::vector<std::string> args = {"-o", m_root / "out", m_root / "books/alpha.mobi"};
        if (c.option) args.insert(args.begin(), c.option);
        std::string out, err;
        EXPECT_EQ(0, RunCli(args, out, err)) << out << err;
        EXPECT_TRUE(Contains(out, c.note)) << out;
        EXPECT_TRUE(Contains(out, c.replaced ? "alpha.mobi: Finished" : "alpha.mobi: Stopped")) << out;
        EXPECT_TRUE(Contains(out, c.replaced ? SummaryLine(1, 1, 0, 0, 0) : SummaryLine(0, 0, 0, 1, 0))) << out;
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
        EXPECT_EQ("old", ReadFile(m_root / "out/alpha.epub"));
        EXPECT_FALSE(std::filesystem::exists(m_root / "out/beta.epub"));
        ExpectScratchEmpty();
    }
}

// Two instances converting different books into one folder at the same time, sharing
// one scratch folder: each output is its own book.
TEST_F(CliProcessTest, TwoInstancesAtOnceKeepTheirBooksApart) {
    EnvGuard slow("TW_TOOL_DELAY", "0.3");
    CliProcess first = StartCli({"-o", m_root / "out", m_root / "books/alpha.mobi"}, m_root / "logs", "first");
    // Staggered, so that the second one starts while the first is between its tools.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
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
    const std::string redGif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
        "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        35);
    WriteFile(m_root / "red.gif", redGif);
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
    EXPECT_EQ(0,
              RunCli({"-j2", "-o", m_root / "out", m_root / "books/alpha.mobi", m_root / "books/beta.mobi"}, out, err))
        << out << err;
    const size_t firstFinished = out.find("Finished");
    ASSERT_NE(std::string::npos, firstFinished) << out;
    EXPECT_LT(out.find("alpha.mobi: Running..."), firstFinished) << out;
    EXPECT_LT(out.find("beta.mobi: Running..."), firstFinished) << out;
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
    EXPECT_TRUE(Contains(err, "gone.mobi': no such file.")) << err;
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
        {m_root / "books/notes.txt", "failed", "not a .mobi file", nullptr},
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
            EXPECT_EQ("no such file", rows[2][2]);
        } else {
            const nlohmann::json data = nlohmann::json::parse(report, nullptr, false);
            ASSERT_FALSE(data.is_discarded()) << report;
            EXPECT_EQ(2, data["converted"]);
            EXPECT_EQ(2, data["warnings"]);
            EXPECT_EQ(1, data["failed"]);
            ASSERT_EQ(3u, data["books"].size());
            EXPECT_TRUE(data["books"][0]["warning"].get<bool>());
            EXPECT_TRUE(data["books"][0]["check"].is_object());
            EXPECT_EQ(m_root / "books/missing.mobi", data["books"][2]["source"]);
        }
    }
    std::string out, err;
    EXPECT_EQ(1, RunCli({"--report", m_root / "no/such/folder/r.html", "-o", m_root / "out", books[1]}, out, err));
    EXPECT_TRUE(Contains(
        err, "The report cannot be written: " + (m_root / "no/such/folder/r.html") + ": No such file or directory"))
        << err;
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
