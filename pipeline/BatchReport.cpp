#include "pipeline/BatchReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/StateText.h"
#include "pathutil/PathHelpers.h"
#include "textutil/Utf8.h"
#include "textutil/XmlEscape.h"

namespace {

// A bad byte in a name shows as U+FFFD rather than vanishing, so the row still names its file.
std::string HtmlEscaped(const std::string& text) { return XmlEscaped(ToValidUtf8(text)); }

// The status a row shows: the state's word, "Not converted" for a job no batch reached.
std::string StatusOf(const ConvertItem& item) {
    const char* text = JobStateText(item.nState);
    return text ? text : "Not converted";
}

bool HasWarning(const ConvertItem& item) { return item.nState == STATE_FINISHED && item.bWarning; }

// The order of the rows: books that need a look first (warnings, then failures, then
// books stopped or kept), then the finished ones, then those no batch reached.
int Rank(const ConvertItem& item) {
    if (HasWarning(item)) return 0;
    switch (item.nState) {
    case STATE_FAILED: return 1;
    case STATE_STOPPED: return 2;
    case STATE_FINISHED: return 3;
    default: return 4;
    }
}

std::vector<const ConvertItem*> RowOrder(const std::vector<ConvertItem>& items) {
    std::vector<const ConvertItem*> rows;
    for (const ConvertItem& item : items) rows.push_back(&item);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ConvertItem* a, const ConvertItem* b) { return Rank(*a) < Rank(*b); });
    return rows;
}

// What the row says beside its status: the warning, or why it failed or was kept.
std::string ReasonOf(const ConvertItem& item) { return HasWarning(item) ? item.strWarning : item.strReason; }

// A count of tenths with one decimal: 995 reads "99.5".
std::string Tenths(uint64_t tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }

struct Totals {
    int converted = 0, warnings = 0, failed = 0, stopped = 0;
};

Totals Count(const std::vector<ConvertItem>& items) {
    Totals totals;
    for (const ConvertItem& item : items) {
        totals.converted += item.nState == STATE_FINISHED;
        totals.warnings += HasWarning(item);
        totals.failed += item.nState == STATE_FAILED;
        totals.stopped += item.nState == STATE_STOPPED;
    }
    return totals;
}

// One cell; sortKey, when given, is what the column sorts by instead of the text.
std::string Cell(const std::string& text, const std::string& sortKey = {}) {
    return "<td" + (sortKey.empty() ? std::string() : " data-sort=\"" + HtmlEscaped(sortKey) + "\"") + ">" +
           HtmlEscaped(text) + "</td>";
}

const char kPageHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tomewright batch report</title>
<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #bbb; padding: 0.3em 0.5em; text-align: left; vertical-align: top; }
th { background: #eee; cursor: pointer; }
td.number { text-align: right; }
tr.warning td { background: #fff4d6; }
tr.failed td { background: #fbe3e3; }
</style>
</head>
<body>
)";

// Clicking a column's heading sorts the rows by it (numbers as numbers), again to reverse.
const char kSortScript[] = R"(<script>
document.querySelectorAll("th").forEach(function (th, column) {
  th.addEventListener("click", function () {
    var body = th.closest("table").tBodies[0];
    var up = th.dataset.order !== "up";
    th.dataset.order = up ? "up" : "down";
    var key = function (row) {
      var cell = row.cells[column];
      var value = cell.dataset.sort !== undefined ? cell.dataset.sort : cell.textContent;
      var number = parseFloat(value);
      return isNaN(number) || String(number) !== value.trim() ? value.toLowerCase() : number;
    };
    Array.from(body.rows).sort(function (a, b) {
      var x = key(a), y = key(b);
      var order = typeof x === typeof y ? (x < y ? -1 : x > y ? 1 : 0) : (typeof x === "number" ? -1 : 1);
      return up ? order : -order;
    }).forEach(function (row) { body.appendChild(row); });
  });
});
</script>
)";

}  // namespace

std::string FinishedDetail(const BookCheckResult& check, const std::string& warning) {
    std::string detail = DescribeCheck(check);
    // A warning from the check is its figures; one about the conversion adds to them.
    if (!warning.empty() && !warning.starts_with(detail))
        detail += "; " + warning;
    else if (warning.size() > detail.size())
        detail = warning;
    return detail;
}

std::string BatchReportHtml(const std::vector<ConvertItem>& items) {
    const Totals totals = Count(items);
    std::string page = kPageHead;
    page += "<h1>Tomewright batch report</h1>\n<p>" + std::to_string(totals.converted) + " converted, " +
            std::to_string(totals.warnings) + " with warnings, " + std::to_string(totals.failed) + " failed, " +
            std::to_string(totals.stopped) + " stopped.</p>\n";
    page +=
        "<table>\n<thead><tr><th>Book</th><th>Status</th><th>Reason or warning</th><th>Check</th>"
        "<th>Text %</th><th>Links</th><th>Images</th><th>Contents</th><th>Seconds</th><th>Output</th>"
        "</tr></thead>\n<tbody>\n";
    for (const ConvertItem* item : RowOrder(items)) {
        const BookCheckResult& check = item->check;
        const std::string rowClass = HasWarning(*item) ? "warning" : item->nState == STATE_FAILED ? "failed" : "";
        page += rowClass.empty() ? "<tr>" : "<tr class=\"" + rowClass + "\">";
        page += Cell(GetFileNamePart(item->strSource), item->strSource);
        page += Cell(StatusOf(*item) + (HasWarning(*item) ? " (warning)" : ""), std::to_string(Rank(*item)));
        page += Cell(ReasonOf(*item));
        if (check.bChecked) {
            page += Cell(DescribeCheck(check));
            page += "<td class=\"number\">" + Tenths(check.TextPermille()) + "</td>";
            page += Cell(std::to_string(check.nLinksKept) + " of " + std::to_string(check.nBookLinks),
                         std::to_string(check.nBookLinks - check.nLinksKept));
            page += Cell(std::to_string(check.nEpubImages) + " of " + std::to_string(check.nBookImages),
                         std::to_string(check.ImagesLost()));
            page += Cell(
                std::to_string(check.nContentsEntries) + " for " + std::to_string(check.nBookHeadings) + " headings",
                std::to_string(check.nContentsEntries));
        } else {
            page += "<td></td><td></td><td></td><td></td><td></td>";
        }
        page += "<td class=\"number\">" +
                (item->nConvertMs ? Tenths(static_cast<uint64_t>(item->nConvertMs / 100)) : "") + "</td>";
        page += Cell(item->nState == STATE_FINISHED ? item->strOutput : std::string());
        page += "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
    page += kSortScript;
    page += "</body>\n</html>\n";
    return page;
}

nlohmann::ordered_json CheckFiguresJson(const BookCheckResult& check) {
    nlohmann::ordered_json figures;
    figures["summary"] = DescribeCheck(check);
    figures["text_permille"] = check.TextPermille();
    figures["words"] = check.nBookWords;
    figures["words_found"] = check.nWordsFound;
    figures["links"] = check.nBookLinks;
    figures["links_kept"] = check.nLinksKept;
    figures["broken_links"] = check.nBrokenLinks;
    figures["images"] = check.nBookImages;
    figures["images_shown"] = check.nEpubImages;
    figures["headings"] = check.nBookHeadings;
    figures["contents_entries"] = check.nContentsEntries;
    // Per kind of block the book's page has: how many, and how many of them the EPUB keeps.
    figures["blocks"] = nlohmann::ordered_json::object();
    for (const BlockLoss& loss : check.Blocks())
        figures["blocks"][BlockKindKey(loss.kind)] = {{"book", loss.nBook}, {"kept", loss.nKept}};
    figures["package_problems"] = check.packageProblems;
    figures["check_milliseconds"] = check.nCheckMs;
    return figures;
}

std::string BatchReportJson(const std::vector<ConvertItem>& items) {
    const Totals totals = Count(items);
    nlohmann::ordered_json report;
    report["converted"] = totals.converted;
    report["warnings"] = totals.warnings;
    report["failed"] = totals.failed;
    report["stopped"] = totals.stopped;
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

bool WriteBatchReport(const std::string& path, const std::vector<ConvertItem>& items, std::string& problem) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string text = lower.ends_with(".json") ? BatchReportJson(items) : BatchReportHtml(items);
    // Written beside the target and renamed over it: a reader never sees half a report.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<size_t>(n);
    }
    int savedErrno = errno;
    // mkstemp makes the file private; a report is an ordinary file.
    if (written && fchmod(fd, 0644) != 0) savedErrno = errno;
    if (close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        problem = std::strerror(savedErrno);
    }
    return written;
}
