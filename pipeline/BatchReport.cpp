// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/BatchReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/BatchOutcome.h"
#include "engine/StateText.h"
#include "stdutil/PathHelpers.h"
#include "platform/FolderCheck.h"
#include "stdutil/Utf8.h"
#include "stdutil/XmlEscape.h"

namespace {

// A bad byte in a name shows as U+FFFD rather than vanishing, so the row still names its file.
std::string HtmlEscaped(const std::string& text) { return XmlEscaped(ToValidUtf8(text)); }

bool HasWarning(const ConvertItem& item) { return item.nState == STATE_FINISHED && item.bWarning; }
bool IsKept(const ConvertItem& item) { return item.nState == STATE_STOPPED && item.bKept; }

// The status a row shows: the state's word, "Kept" for a book whose existing output was
// kept, "Not converted" for a job no batch reached.
std::string StatusOf(const ConvertItem& item) {
    if (IsKept(item)) return "Kept";
    const char* text = JobStateText(item.nState);
    return text ? text : "Not converted";
}

// The order of the rows: books that need a look first (warnings, then failures, then
// books kept, then stopped), then the finished ones, then those no batch reached.
int Rank(const ConvertItem& item) {
    if (HasWarning(item)) return 0;
    switch (item.nState) {
    case STATE_FAILED: return 1;
    case STATE_STOPPED: return item.bKept ? 2 : 3;
    case STATE_FINISHED: return 4;
    default: return 5;
    }
}

std::vector<const ConvertItem*> RowOrder(const std::vector<ConvertItem>& items) {
    std::vector<const ConvertItem*> rows;
    for (const ConvertItem& item : items) rows.push_back(&item);
    // A stable sort keeps books of equal rank in the order of the batch.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ConvertItem* a, const ConvertItem* b) { return Rank(*a) < Rank(*b); });
    return rows;
}

// What the JSON says beside the status: the whole warning, or why it failed or was kept.
std::string ReasonOf(const ConvertItem& item) { return HasWarning(item) ? item.strWarning : item.strReason; }

// What a row's note says: why it failed or was kept, or of a warning only what the figure
// cells do not show already (package rules broken, "converted without the sandbox").
std::string NoteOf(const ConvertItem& item) {
    if (!HasWarning(item)) return item.nState == STATE_FINISHED ? std::string() : item.strReason;
    const CheckFigures& check = item.check;
    if (!check.bChecked) return item.strWarning;
    std::string note;
    auto add = [&note](const std::string& part) {
        if (!part.empty()) note += (note.empty() ? "" : "; ") + part;
    };
    for (const std::string& problem : check.packageProblems) add(problem);
    std::string rest = item.strWarning;
    if (rest.starts_with(check.strSummary)) {
        rest.erase(0, check.strSummary.size());
        if (rest.starts_with("; ")) rest.erase(0, 2);
    }
    add(rest);
    return note;
}

// A count of tenths with one decimal: 995 reads "99.5".
std::string Tenths(uint64_t tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }

// One cell. cssClass sets how it is laid out; sortKey, when given, is what its column
// sorts by instead of the text; title is shown when the pointer rests on it.
std::string Cell(const std::string& text, const char* cssClass = nullptr, const std::string& sortKey = {},
                 const std::string& title = {}) {
    std::string cell = "<td";
    if (cssClass) cell += std::string(" class=\"") + cssClass + "\"";
    if (!sortKey.empty()) cell += " data-sort=\"" + HtmlEscaped(sortKey) + "\"";
    if (!title.empty()) cell += " title=\"" + HtmlEscaped(title) + "\"";
    return cell + ">" + HtmlEscaped(text) + "</td>";
}

// Laid out for a window of any width: the figures never wrap (each stays one short line),
// while names, notes and paths wrap wherever they must so that the table is never wider
// than the page.
const char kPageHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width">
<title>Tomewright batch report</title>
<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #bbb; padding: 0.3em 0.5em; text-align: left; vertical-align: top; }
th { background: #eee; cursor: pointer; white-space: nowrap; }
th.number, td.number { text-align: right; }
td.figure, td.number, td.status { white-space: nowrap; }
td.text { overflow-wrap: anywhere; }
tr.warning td { background: #fff4d6; }
tr.failed td { background: #fbe3e3; }
</style>
</head>
<body>
)";

// Clicking a column's heading sorts the rows by it, again to reverse. Columns marked as
// numbers sort by value; the others by their text as a reader would (letter case aside,
// "book 2" before "book 10"). Empty cells go last either way; equal keys keep their order.
const char kSortScript[] = R"(<script>
document.querySelectorAll("th").forEach(function (th, column) {
  th.addEventListener("click", function () {
    var body = th.closest("table").tBodies[0];
    var up = th.dataset.order !== "up";
    th.dataset.order = up ? "up" : "down";
    var numeric = th.dataset.type === "number";
    var rows = Array.from(body.rows).map(function (row, place) {
      var cell = row.cells[column];
      var value = (cell.dataset.sort !== undefined ? cell.dataset.sort : cell.textContent).trim();
      var key = value === "" ? null : numeric ? Number(value) : value;
      return { row: row, key: key, place: place };
    });
    rows.sort(function (a, b) {
      if (a.key === null || b.key === null) {
        return a.key === b.key ? a.place - b.place : a.key === null ? 1 : -1;
      }
      var order = numeric ? a.key - b.key
                          : a.key.localeCompare(b.key, undefined, { numeric: true, sensitivity: "base" });
      return (up ? order : -order) || a.place - b.place;
    });
    rows.forEach(function (entry) { body.appendChild(entry.row); });
  });
});
</script>
)";

// The columns: heading, and whether it sorts as numbers.
struct Column {
    const char* heading;
    bool numeric;
    const char* cssClass;
};
const Column kColumns[] = {
    {"Book", false, nullptr},    {"Status", true, nullptr},
    {"Text %", true, "number"},  {"Links kept", true, nullptr},
    {"Images", true, nullptr},   {"Contents", true, nullptr},
    {"Seconds", true, "number"}, {"Reason or warning", false, nullptr},
    {"Output", false, nullptr},
};

}  // namespace

CheckFigures FiguresOfCheck(const BookCheckResult& check) {
    CheckFigures figures;
    figures.bChecked = check.bChecked;
    figures.strSummary = DescribeCheck(check);
    figures.nTextPermille = check.TextPermille();
    figures.nBookWords = check.nBookWords;
    figures.nWordsFound = check.nWordsFound;
    figures.nBookLinks = check.nBookLinks;
    figures.nLinksKept = check.nLinksKept;
    figures.nBrokenLinks = check.nBrokenLinks;
    figures.nBookImages = check.nBookImages;
    figures.nEpubImages = check.nEpubImages;
    figures.nBookHeadings = check.nBookHeadings;
    figures.nContentsEntries = check.nContentsEntries;
    figures.nBookFields = check.nBookFields;
    figures.nFieldsKept = check.nFieldsKept;
    figures.nBookEntries = check.nBookEntries;
    figures.nEntriesKept = check.nEntriesKept;
    for (const BlockLoss& loss : check.Blocks())
        figures.blocks.push_back({BlockKindKey(loss.kind), loss.nBook, loss.nKept});
    figures.packageProblems = check.packageProblems;
    figures.nCheckMs = check.nCheckMs;
    return figures;
}

std::string FinishedDetail(const CheckFigures& check, const std::string& warning) {
    std::string detail = check.strSummary;
    // A warning from the check is its figures; one about the conversion adds to them.
    if (!warning.empty() && !warning.starts_with(detail))
        detail += (detail.empty() ? "" : "; ") + warning;
    else if (warning.size() > detail.size())
        detail = warning;
    return detail;
}

std::string BatchReportHtml(const std::vector<ConvertItem>& items) {
    std::string page = kPageHead;
    page += "<h1>Tomewright batch report</h1>\n<p>" + HtmlEscaped(CountOutcome(items).Summary()) + ".</p>\n";
    page += "<table>\n<thead><tr>";
    for (const Column& column : kColumns) {
        page += "<th";
        if (column.numeric) page += " data-type=\"number\"";
        if (column.cssClass) page += std::string(" class=\"") + column.cssClass + "\"";
        page += std::string(">") + column.heading + "</th>";
    }
    page += "</tr></thead>\n<tbody>\n";
    for (const ConvertItem* item : RowOrder(items)) {
        const CheckFigures& check = item->check;
        const std::string rowClass = HasWarning(*item) ? "warning" : item->nState == STATE_FAILED ? "failed" : "";
        page += rowClass.empty() ? "<tr>" : "<tr class=\"" + rowClass + "\">";
        page += Cell(GetFileNamePart(item->strSource), "text", {}, item->strSource);
        page += Cell(StatusOf(*item) + (HasWarning(*item) ? " (warning)" : ""), "status", std::to_string(Rank(*item)));
        if (check.bChecked) {
            page += Cell(Tenths(check.nTextPermille), "number");
            page += Cell(std::to_string(check.nLinksKept) + " of " + std::to_string(check.nBookLinks), "figure",
                         std::to_string(check.nLinksKept));
            page += Cell(std::to_string(check.nEpubImages) + " of " + std::to_string(check.nBookImages), "figure",
                         std::to_string(check.nEpubImages));
            page += Cell(
                std::to_string(check.nContentsEntries) + " for " + std::to_string(check.nBookHeadings) + " headings",
                "figure", std::to_string(check.nContentsEntries));
        } else {
            page += "<td></td><td></td><td></td><td></td>";
        }
        page += Cell(item->nConvertMs ? Tenths(static_cast<uint64_t>(item->nConvertMs / 100)) : "", "number");
        page += Cell(NoteOf(*item), "text");
        page += Cell(item->nState == STATE_FINISHED ? item->strOutput : std::string(), "text");
        page += "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
    page += kSortScript;
    page += "</body>\n</html>\n";
    return page;
}

nlohmann::ordered_json CheckFiguresJson(const CheckFigures& check) {
    nlohmann::ordered_json figures;
    figures["summary"] = check.strSummary;
    figures["text_permille"] = check.nTextPermille;
    figures["words"] = check.nBookWords;
    figures["words_found"] = check.nWordsFound;
    figures["links"] = check.nBookLinks;
    figures["links_kept"] = check.nLinksKept;
    figures["broken_links"] = check.nBrokenLinks;
    figures["images"] = check.nBookImages;
    figures["images_shown"] = check.nEpubImages;
    figures["headings"] = check.nBookHeadings;
    figures["contents_entries"] = check.nContentsEntries;
    figures["metadata_fields"] = check.nBookFields;
    figures["metadata_fields_kept"] = check.nFieldsKept;
    figures["book_contents_entries"] = check.nBookEntries;
    figures["book_contents_entries_kept"] = check.nEntriesKept;
    // Per kind of block the book's page has: how many, and how many of them the EPUB keeps.
    figures["blocks"] = nlohmann::ordered_json::object();
    for (const CheckFigures::BlockFigure& block : check.blocks)
        figures["blocks"][block.key] = {{"book", block.nBook}, {"kept", block.nKept}};
    figures["package_problems"] = check.packageProblems;
    figures["check_milliseconds"] = check.nCheckMs;
    return figures;
}

std::string BatchReportJson(const std::vector<ConvertItem>& items) {
    nlohmann::ordered_json report;
    for (const BatchOutcome::Figure& figure : CountOutcome(items).Figures()) report[figure.key] = figure.value;
    report["books"] = nlohmann::ordered_json::array();
    for (const ConvertItem* item : RowOrder(items)) {
        nlohmann::ordered_json book;
        book["source"] = item->strSource;
        book["status"] = StatusOf(*item);
        book["warning"] = HasWarning(*item);
        book["reason"] = ReasonOf(*item);
        book["output"] = item->nState == STATE_FINISHED ? item->strOutput : std::string();
        book["milliseconds"] = item->nConvertMs;
        book["check"] = item->check.bChecked ? CheckFiguresJson(item->check) : nlohmann::ordered_json();
        report["books"].push_back(std::move(book));
    }
    // File names are bytes and JSON text is UTF-8: a bad byte becomes U+FFFD.
    return report.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

namespace fs = std::filesystem;

// Where a report path leads, as far as writing it is concerned.
struct ReportTarget {
    enum Kind {
        Refused,      // problem says why
        Descriptor,   // standard output or error: written to fd as it is
        InPlace,      // a terminal, another character device or a FIFO: opened and written
        NewFile,      // nothing there yet: a new file at path
        ReplaceFile,  // a regular file at path (a link's target): replaced, its owner and mode kept
    } kind = Refused;
    std::string path;  // the file written or replaced (a link resolved)
    int fd = -1;
    struct stat existing {};
    std::string problem;
};

// The standard stream (1 or 2) that is the file st describes, or -1: "/dev/stdout" names
// whatever standard output is, and reopening it would truncate or fail.
int StandardStreamFor(const struct stat& st) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino) return fd;
    }
    return -1;
}

std::string FolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Whether the effective user may write the file at path.
std::string WriteAccessProblem(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? std::string() : std::strerror(errno);
}

ReportTarget FindTarget(const std::string& path) {
    ReportTarget target;
    if (path == REPORT_TO_STDOUT) {
        target.kind = ReportTarget::Descriptor;
        target.fd = STDOUT_FILENO;
        return target;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            target.problem = std::strerror(errno);
            return target;
        }
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0) {
            // A link to nothing: writing a file there would replace the link.
            target.problem = "it is a link to a file that does not exist";
            return target;
        }
        // The system's own words for a folder that is missing or is a file.
        const std::string folder = FolderOf(path);
        struct stat folderStat {};
        if (stat(folder.c_str(), &folderStat) != 0) {
            target.problem = std::strerror(errno);
            return target;
        }
        if (!S_ISDIR(folderStat.st_mode)) {
            target.problem = std::strerror(ENOTDIR);
            return target;
        }
        target.kind = ReportTarget::NewFile;
        target.path = path;
        return target;
    }
    if (int fd = StandardStreamFor(st); fd >= 0) {
        target.kind = ReportTarget::Descriptor;
        target.fd = fd;
        return target;
    }
    if (S_ISDIR(st.st_mode)) {
        target.problem = "it is a folder";
        return target;
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        target.problem = WriteAccessProblem(path);
        if (target.problem.empty()) target.kind = ReportTarget::InPlace;
        target.path = path;
        return target;
    }
    if (!S_ISREG(st.st_mode)) {
        target.problem = "it is not a file";
        return target;
    }
    // A link stays a link: its target is the file replaced.
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    target.path = ec ? path : resolved.string();
    target.existing = st;
    target.problem = WriteAccessProblem(target.path);
    if (target.problem.empty() && geteuid() != 0 && st.st_uid != geteuid())
        target.problem = "it belongs to another user, who would lose it";
    if (target.problem.empty()) target.kind = ReportTarget::ReplaceFile;
    return target;
}

bool WriteAll(int fd, const std::string& text, int& error) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Written beside the target and renamed over it: a reader never sees half a report. The
// new file takes the old one's owner and mode, so that replacing it gives nobody a file
// they did not have.
bool WriteThroughRename(const ReportTarget& target, const std::string& text, std::string& problem) {
    std::string temporary = target.path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    int error = 0;
    bool written = WriteAll(fd, text, error);
    if (written && target.kind == ReportTarget::ReplaceFile) {
        const struct stat& old = target.existing;
        if (old.st_uid != geteuid()) {
            // Only root gets here (FindTarget refuses another user's file to anyone else).
            if (fchown(fd, old.st_uid, old.st_gid) != 0) {
                error = errno;
                written = false;
            }
        } else if (old.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Our own file in a group we are no longer in: it stays ours, in our group.
        }
    }
    // mkstemp makes the file private; a new report is an ordinary file, a replaced one keeps its mode.
    const mode_t mode = target.kind == ReportTarget::ReplaceFile ? target.existing.st_mode & 07777 : 0644;
    if (written && fchmod(fd, mode) != 0) {
        error = errno;
        written = false;
    }
    if (close(fd) != 0 && written) {
        error = errno;
        written = false;
    }
    if (written && std::rename(temporary.c_str(), target.path.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
        problem = std::strerror(error);
    }
    return written;
}

}  // namespace

std::string ReportPathProblem(const std::string& path) {
    const ReportTarget target = FindTarget(path);
    if (target.kind == ReportTarget::Refused) return target.problem;
    if (target.kind == ReportTarget::NewFile || target.kind == ReportTarget::ReplaceFile)
        return platform::FolderWriteProblem(FolderOf(target.path));
    return {};
}

bool WriteBatchReport(const std::string& path, const std::vector<ConvertItem>& items, std::string& problem) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string text = lower.ends_with(".json") ? BatchReportJson(items) : BatchReportHtml(items);
    const ReportTarget target = FindTarget(path);
    int error = 0;
    switch (target.kind) {
    case ReportTarget::Refused: problem = target.problem; return false;
    case ReportTarget::Descriptor:
        if (WriteAll(target.fd, text, error)) return true;
        problem = std::strerror(error);
        return false;
    case ReportTarget::InPlace: {
        const int fd = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            problem = std::strerror(errno);
            return false;
        }
        bool written = WriteAll(fd, text, error);
        if (close(fd) != 0 && written) {
            error = errno;
            written = false;
        }
        if (!written) problem = std::strerror(error);
        return written;
    }
    case ReportTarget::NewFile:
    case ReportTarget::ReplaceFile: return WriteThroughRename(target, text, problem);
    }
    return false;
}
