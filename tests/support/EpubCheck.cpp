// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EpubCheck.h"

#include <sstream>

#include "tests/support/EpubReader.h"

namespace support {

// Runs the checker once over all the books and deals its output out to one report each. Marker
// lines steer the loop: a book line moves to the next report, a status line settles whether it
// passed, and other lines are its messages.
std::vector<EpubCheckReport> EpubCheck(const std::vector<std::string>& books) {
    std::vector<std::string> argv = {"java", "-cp", TOMEWRIGHT_EPUBCHECK_CLASSPATH, "EpubCheckMany"};
    argv.insert(argv.end(), books.begin(), books.end());
    const RunResult run = RunProgram(argv);

    std::vector<EpubCheckReport> reports(books.size());
    std::istringstream lines(run.output);
    std::size_t book = books.size();  // the book whose messages are being read; none yet
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("@@epubcheck-book ", 0) == 0) {
            book = book == books.size() ? 0 : book + 1;
        } else if (line.rfind("@@epubcheck-status ", 0) == 0 && book < books.size()) {
            EpubCheckReport& report = reports[book];
            // Looks only at messages gathered so far, so they must come before the status line.
            report.passed = line == "@@epubcheck-status 0" &&
                            report.output.find("No errors or warnings detected") != std::string::npos;
        } else if (book < books.size()) {
            reports[book].output += line + "\n";
        }
    }
    // Starts after the last book begun; that one keeps its partial output and, without a status
    // line, stays not passed.
    for (std::size_t i = book == books.size() ? 0 : book + 1; i < books.size(); ++i)
        reports[i].output = "epubcheck did not reach this book:\n" + run.output;
    return reports;
}

}  // namespace support
