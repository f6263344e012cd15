// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a batch report of made-up books to the path given, for the test that reads it in a
// browser: figures whose text and numeric orders differ, names whose path order differs
// from their name order, and long names, reasons and paths that must not widen the table.
#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/BatchReport.h"

namespace {

ConvertItem Finished(const std::string& source, uint64_t wordsFound, int32_t links, int32_t linksKept, int64_t ms) {
    ConvertItem item;
    item.strSource = source;
    item.strOutput = "/home/reader/Books/converted/" + source.substr(source.rfind('/') + 1) + ".epub";
    item.nState = STATE_FINISHED;
    BookCheckResult check;
    check.bChecked = true;
    check.nBookWords = 1000;
    check.nWordsFound = wordsFound;
    check.nBookLinks = links;
    check.nLinksKept = linksKept;
    check.nBookImages = check.nEpubImages = 3;
    check.nBookHeadings = check.nContentsEntries = 12;
    item.check = FiguresOfCheck(check);
    item.nConvertMs = ms;
    if (check.BelowBar()) {
        item.bWarning = true;
        item.strWarning = DescribeCheck(check);
    }
    return item;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_test_report REPORT.html\n", stderr);
        return 2;
    }
    const std::string longName(120, 'w');
    std::vector<ConvertItem> items = {
        Finished("/z/book 10.mobi", 999, 12, 10, 61000),
        Finished("/a/Book 2.mobi", 1000, 9, 9, 9000),
        Finished("/m/apple.mobi", 30, 100, 100, 100000),
        Finished("/b/" + longName + ".mobi", 455, 0, 0, 2500),
    };
    ConvertItem failed;
    failed.strSource = "/c/cherry.mobi";
    failed.nState = STATE_FAILED;
    failed.strReason =
        "the book could not be turned into a page: mobi2html: the book's text records are damaged beyond repair "
        "and nothing of it could be read";
    items.push_back(failed);
    std::string problem;
    if (!WriteBatchReport(argv[1], items, problem)) {
        std::fprintf(stderr, "write_test_report: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
