// SPDX-License-Identifier: GPL-3.0-or-later
// The batch report: a page a browser's parser reads without an error, one row per book,
// the books that need a look first, kept books as kept, names that are not markup, no text
// said twice on a row, and the same as JSON; where the report may be written and how.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "pipeline/BatchReport.h"
#include "tests/support/ReportPage.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

ConvertItem Item(const std::string& source, int32_t state, const std::string& reason = {}) {
    ConvertItem item;
    item.strSource = source;
    item.strOutput = "/out/" + source.substr(source.rfind('/') + 1) + ".epub";
    item.nState = state;
    item.strReason = reason;
    if (state == STATE_FINISHED) {
        BookCheckResult check;
        check.bChecked = true;
        check.nBookWords = check.nWordsFound = 100;
        check.nBookLinks = check.nLinksKept = 4;
        item.check = FiguresOfCheck(check);
        item.nConvertMs = 2500;
    }
    return item;
}

// A finished book whose check found less than the book: its warning is the check's words,
// with what else the conversion says after them.
ConvertItem Warned(const std::string& source, uint64_t wordsFound, std::vector<std::string> packageProblems,
                   const std::string& more = {}) {
    ConvertItem item = Item(source, STATE_FINISHED);
    BookCheckResult check;
    check.bChecked = true;
    check.nBookWords = 100;
    check.nWordsFound = wordsFound;
    check.packageProblems = std::move(packageProblems);
    item.check = FiguresOfCheck(check);
    item.bWarning = true;
    item.strWarning = check.BelowBar() ? DescribeCheck(check) : "";
    if (!more.empty()) item.strWarning += (item.strWarning.empty() ? "" : "; ") + more;
    return item;
}

ConvertItem Kept(const std::string& source) {
    ConvertItem item = Item(source, STATE_STOPPED, "an output file of that name was already there and was kept");
    item.bKept = true;
    return item;
}

// Columns of the page's table.
enum { BOOK, STATUS, TEXT, LINKS, IMAGES, CONTENTS, SECONDS, NOTE, OUTPUT, COLUMNS };

TEST(BatchReport, RowsInTheOrderOfWhatNeedsALookWithNothingSaidTwice) {
    const std::vector<ConvertItem> items = {
        Item("/books/clean.mobi", STATE_FINISHED),
        Item("/books/broken.mobi", STATE_FAILED, "the book is DRM-protected"),
        Item("/books/stopped.mobi", STATE_STOPPED),
        Kept("/books/okakura.mobi"),
        Warned("/books/<b>&\"odd\xff.mobi", 96, {}),
        Warned("/books/sandbox.mobi", 100, {}, "converted without the sandbox"),
        Warned("/books/package.mobi", 100, {"mimetype is not the first entry"}),
        Item("/books/never.mobi", STATE_NONE),
    };
    TempDir dir("report");
    std::string problem;
    ASSERT_TRUE(WriteBatchReport(dir / "report.html", items, problem)) << problem;

    const reportpage::ParsedPage page = reportpage::ParseReport(dir / "report.html");
    EXPECT_TRUE(page.bClean);
    ASSERT_EQ(page.rows.size(), items.size());
    for (const auto& row : page.rows) ASSERT_EQ(row.size(), static_cast<size_t>(COLUMNS));
    struct Row {
        const char* book;
        const char* status;
        const char* text;
        const char* note;
    };
    // The name is text, not markup; a byte that is no UTF-8 is shown as a replacement. A
    // warning's note says only what the figures do not.
    const Row expected[] = {
        {"<b>&\"odd\xEF\xBF\xBD.mobi", "Finished (warning)", "96.0", ""},
        {"sandbox.mobi", "Finished (warning)", "100.0", "converted without the sandbox"},
        {"package.mobi", "Finished (warning)", "100.0", "mimetype is not the first entry"},
        {"broken.mobi", "Failed", "", "the book is DRM-protected"},
        {"okakura.mobi", "Kept", "", "an output file of that name was already there and was kept"},
        {"stopped.mobi", "Stopped", "", ""},
        {"clean.mobi", "Finished", "100.0", ""},
        {"never.mobi", "Not converted", "", ""},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].book);
        EXPECT_EQ(page.rows[i][BOOK], expected[i].book);
        EXPECT_EQ(page.rows[i][STATUS], expected[i].status);
        EXPECT_EQ(page.rows[i][TEXT], expected[i].text);
        EXPECT_EQ(page.rows[i][NOTE], expected[i].note);
    }
    EXPECT_EQ(page.rows[6][LINKS], "4 of 4");
    EXPECT_EQ(page.rows[6][SECONDS], "2.5");
    EXPECT_EQ(page.rows[6][OUTPUT], "/out/clean.mobi.epub");
    EXPECT_EQ(page.rows[4][OUTPUT], "");  // a kept book's old EPUB is not this batch's
    // The summary counts the kept book as kept, in the words both front ends use.
    EXPECT_NE(ReadFile(dir / "report.html").find("<p>4 converted, 3 with warnings, 1 failed, 1 kept, 1 stopped.</p>"),
              std::string::npos);
}

TEST(BatchReport, JsonHasOneKeyPerFigureAndKeptBooks) {
    const std::vector<ConvertItem> items = {Item("/b/a.mobi", STATE_FINISHED), Kept("/b/k.mobi"),
                                            Warned("/b/w.mobi", 90, {}), Item("/b/f.mobi", STATE_FAILED, "why"),
                                            Item("/b/s.mobi", STATE_STOPPED)};
    TempDir dir("report");
    std::string problem;
    ASSERT_TRUE(WriteBatchReport(dir / "report.JSON", items, problem)) << problem;
    // The JSON report is JSON whatever the name's case.
    const nlohmann::json report = nlohmann::json::parse(ReadFile(dir / "report.JSON"));
    EXPECT_EQ(report["finished"], 2);
    EXPECT_EQ(report["warnings"], 1);
    EXPECT_EQ(report["failed"], 1);
    EXPECT_EQ(report["kept"], 1);
    EXPECT_EQ(report["stopped"], 1);
    EXPECT_FALSE(report.contains("converted"));
    ASSERT_EQ(report["books"].size(), items.size());
    EXPECT_EQ(report["books"][2]["status"], "Kept");
    EXPECT_EQ(report["books"][2]["source"], "/b/k.mobi");
    EXPECT_EQ(report["books"][0]["check"]["text_permille"], 900);
    EXPECT_TRUE(reportpage::JsonHasBooks(dir / "report.JSON", items.size()));
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Where a report may go: a new or existing file through a rename, a link's target with
// the link kept, a device or a FIFO in place, a folder or a missing folder refused.
TEST(BatchReport, WrittenWhereThePathLeadsAndNothingReplaced) {
    TempDir dir("report");
    const std::vector<ConvertItem> items = {Item("/b/a.mobi", STATE_FINISHED)};
    std::string problem;

    // A new file is an ordinary one; an existing file keeps its mode.
    ASSERT_TRUE(WriteBatchReport(dir / "new.html", items, problem)) << problem;
    EXPECT_EQ(ModeOf(dir / "new.html") & 07777, 0644u);
    WriteFile(dir / "private.html", "old");
    chmod((dir / "private.html").c_str(), 0600);
    ASSERT_TRUE(WriteBatchReport(dir / "private.html", items, problem)) << problem;
    EXPECT_EQ(ModeOf(dir / "private.html") & 07777, 0600u);
    EXPECT_TRUE(ReadFile(dir / "private.html").starts_with("<!DOCTYPE html>"));

    // A link stays a link; the file it leads to gets the report.
    WriteFile(dir / "target.html", "old");
    ASSERT_EQ(symlink((dir / "target.html").c_str(), (dir / "link.html").c_str()), 0);
    ASSERT_TRUE(WriteBatchReport(dir / "link.html", items, problem)) << problem;
    EXPECT_TRUE(S_ISLNK(ModeOf(dir / "link.html")));
    EXPECT_TRUE(ReadFile(dir / "target.html").starts_with("<!DOCTYPE html>"));

    // A device is written in place, and stays a device when it cannot take the report.
    EXPECT_EQ(ReportPathProblem("/dev/full"), "");
    EXPECT_FALSE(WriteBatchReport("/dev/full", items, problem));
    EXPECT_EQ(problem, "No space left on device");
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));
    ASSERT_TRUE(WriteBatchReport("/dev/null", items, problem)) << problem;
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));

    struct Refused {
        std::string path;
        const char* problem;
    };
    const Refused refused[] = {
        {dir / "missing/report.html", "No such file or directory"},
        {dir.Path(), "it is a folder"},
        {dir / "new.html/report.html", "Not a directory"},
        {dir / "dangling.html", "it is a link to a file that does not exist"},
    };
    ASSERT_EQ(symlink((dir / "nowhere.html").c_str(), (dir / "dangling.html").c_str()), 0);
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.path);
        const auto before = ListFolder(dir.Path());
        EXPECT_EQ(ReportPathProblem(r.path), r.problem);
        EXPECT_FALSE(WriteBatchReport(r.path, items, problem));
        EXPECT_EQ(problem, r.problem);
        EXPECT_EQ(ListFolder(dir.Path()), before);  // nothing left behind
    }
}

TEST(BatchReport, AFifoGetsTheReportInPlace) {
    TempDir dir("report");
    const std::string fifo = dir / "report.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReportPathProblem(fifo), "");
    std::string received;
    std::thread reader([&] { received = ReadFile(fifo); });
    std::string problem;
    const bool written = WriteBatchReport(fifo, {Item("/b/a.mobi", STATE_FINISHED)}, problem);
    reader.join();
    EXPECT_TRUE(written) << problem;
    EXPECT_TRUE(received.starts_with("<!DOCTYPE html>")) << received.substr(0, 40);
    EXPECT_TRUE(received.ends_with("</html>\n"));
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

// Another user's file: root replaces it with one that is still theirs, with its mode;
// anyone else leaves a file they may not write as it was.
TEST(BatchReport, AnotherUsersFileKeepsItsOwnerOrStays) {
    TempDir dir("report");
    const std::string path = dir / "theirs.html";
    WriteFile(path, "theirs");
    const std::vector<ConvertItem> items = {Item("/b/a.mobi", STATE_FINISHED)};
    std::string problem;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        ASSERT_TRUE(WriteBatchReport(path, items, problem)) << problem;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody->pw_uid);
        EXPECT_EQ(st.st_gid, nobody->pw_gid);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(ReadFile(path).starts_with("<!DOCTYPE html>"));
    } else {
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        EXPECT_EQ(ReportPathProblem(path), "Permission denied");
        EXPECT_FALSE(WriteBatchReport(path, items, problem));
        EXPECT_EQ(problem, "Permission denied");
        EXPECT_EQ(ReadFile(path), "theirs");
    }
    EXPECT_EQ(ListFolder(dir.Path()), std::set<std::string>{"theirs.html"});
}

}  // namespace
