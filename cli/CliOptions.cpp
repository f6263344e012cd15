// Parsing the command line of tomewright-cli.
#include "cli/CliOptions.h"

#include <cerrno>
#include <cstdlib>

#include <cctype>
#include <charconv>

#include "settings/PageSizes.h"
#include "textutil/Lower.h"

namespace {

// A whole decimal number, nothing before or after it.
bool ParseNumber(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "--name=value" or "--name value" (also the short forms "-o value" and "-ovalue"). false
// when the argument is not this option; a missing value is reported through error.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& longName,
               const std::string& shortName, std::string& value, std::string& error) {
    const std::string& arg = args[i];
    if (arg.compare(0, longName.size() + 1, longName + "=") == 0) {
        value = arg.substr(longName.size() + 1);
        return true;
    }
    if (!shortName.empty() && arg.size() > shortName.size() && arg.compare(0, shortName.size(), shortName) == 0) {
        value = arg.substr(shortName.size());
        return true;
    }
    if (arg != longName && (shortName.empty() || arg != shortName)) return false;
    if (i + 1 >= args.size()) {
        error = "Option " + arg + " needs a value.";
        return true;
    }
    value = args[++i];
    return true;
}

}  // namespace

bool ParsePageSize(const std::string& text, int32_t& nWidth, int32_t& nHeight, std::string& error) {
    std::string lower = Lower(text);
    for (const PageSize& row : g_pageSizes) {
        if (lower == Lower(row.name)) {
            nWidth = row.nWidth;
            nHeight = row.nHeight;
            return true;
        }
    }
    size_t x = lower.find('x');
    int32_t width = 0, height = 0;
    if (x == std::string::npos || !ParseNumber(lower.substr(0, x), width) ||
        !ParseNumber(lower.substr(x + 1), height)) {
        error = "Unknown page size '" + text +
                "': give a name such as A4 or B5, or WIDTHxHEIGHT in millimetres such as 210x297.";
        return false;
    }
    if (!IsPageSizeInRange(width, height)) {
        error = "Page size " + text + " is out of range: width and height must each be " +
                std::to_string(PAGE_SIDE_MIN) + " to " + std::to_string(PAGE_SIDE_MAX) + " mm.";
        return false;
    }
    nWidth = width;
    nHeight = height;
    return true;
}

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error) {
    bool onlyBooks = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyBooks || arg == "-" || arg.empty() || arg[0] != '-') {
            options.books.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyBooks = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.bHelp = true;
            return true;
        }
        if (arg == "-v" || arg == "--verbose") {
            options.bVerbose = true;
            continue;
        }
        if (arg == "-0" || arg == "--null") {
            options.bNullSeparated = true;
            continue;
        }
        if (arg == "--json") {
            options.bJson = true;
            continue;
        }
        if (arg == "--require-sandbox") {
            options.bRequireSandbox = true;
            continue;
        }
        std::string value;
        if (TakeValue(args, i, "--output", "-o", value, error)) {
            if (!error.empty()) return false;
            if (value.empty()) {
                error = "The output folder must not be empty.";
                return false;
            }
            options.outputFolder = value;
        } else if (TakeValue(args, i, "--jobs", "-j", value, error)) {
            if (!error.empty()) return false;
            char* end = nullptr;
            errno = 0;
            long jobs = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || jobs < 1 || jobs > JOBS_MAX) {
                error =
                    "The number of books at once must be 1 to " + std::to_string(JOBS_MAX) + ", not '" + value + "'.";
                return false;
            }
            options.nJobs = static_cast<int32_t>(jobs);
        } else if (TakeValue(args, i, "--page-size", "", value, error)) {
            if (!error.empty()) return false;
            if (!ParsePageSize(value, options.nPageWidth, options.nPageHeight, error)) return false;
        } else if (TakeValue(args, i, "--existing", "", value, error)) {
            if (!error.empty()) return false;
            if (value == "ask")
                options.existing = ExistingOutput::Ask;
            else if (value == "replace")
                options.existing = ExistingOutput::Replace;
            else if (value == "keep")
                options.existing = ExistingOutput::Keep;
            else {
                error = "Unknown value '" + value + "' for --existing: use ask, replace or keep.";
                return false;
            }
        } else if (TakeValue(args, i, "--files-from", "", value, error)) {
            if (!error.empty()) return false;
            if (value.empty()) {
                error = "The list of books must not be empty: name a file, or - for standard input.";
                return false;
            }
            options.filesFrom = value;
        } else if (TakeValue(args, i, "--report", "", value, error)) {
            if (!error.empty()) return false;
            if (value.empty()) {
                error = "The report file must not be empty.";
                return false;
            }
            options.reportFile = value;
        } else if (TakeValue(args, i, "--shard", "", value, error)) {
            if (!error.empty()) return false;
            const size_t slash = value.find('/');
            int32_t k = 0, n = 0;
            if (slash == std::string::npos || !ParseNumber(value.substr(0, slash), k) ||
                !ParseNumber(value.substr(slash + 1), n) || n < 1 || k < 1 || k > n) {
                error = "The shard must be K/N with 1 <= K <= N, such as 2/8, not '" + value + "'.";
                return false;
            }
            options.nShard = k;
            options.nShardCount = n;
        } else {
            error = "Unknown option " + arg + " (see --help).";
            return false;
        }
    }
    if (options.books.empty() && options.filesFrom.empty()) {
        error = "No book files given (see --help).";
        return false;
    }
    return true;
}

std::string CliUsage() {
    // The page range and the default page as the settings have them.
    const int defaultPage = FindPageSize(DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT);
    const std::string defaultName = defaultPage >= 0 ? std::string(g_pageSizes[defaultPage].name) + ", " : "";
    const std::string pageRange = std::to_string(PAGE_SIDE_MIN) + " to " + std::to_string(PAGE_SIDE_MAX);
    const std::string defaultSize = std::to_string(DEFAULT_PAGE_WIDTH) + "x" + std::to_string(DEFAULT_PAGE_HEIGHT);
    return "Usage: tomewright-cli [OPTION]... BOOK.mobi...\n"
           "  or:  tomewright-cli [OPTION]... --files-from=LIST [BOOK.mobi]...\n"
           "Converts Mobipocket books into EPUB books, several at once.\n"
           "Each output is named after its book, with the extension epub.\n"
           "\n"
           "  -o, --output=FOLDER     where the EPUB books go (default: the current folder);\n"
           "                          made, with its parents, when missing\n"
           "      --page-size=SIZE    page size of the intermediate PDF: a name (any case)\n"
           "                          A0 to A10 or B0 to B5,\n"
           "                          or WIDTHxHEIGHT in millimetres, each " +
           pageRange +
           "\n"
           "                          (default: " +
           defaultName + defaultSize +
           ")\n"
           "      --existing=WHAT     when an output file exists already: ask (the default;\n"
           "                          without a terminal on standard input: keep), replace,\n"
           "                          or keep\n"
           "  -j, --jobs=N            convert up to N books at once, 1 to 256 (default: one\n"
           "                          per core, as many as fit in memory)\n"
           "      --files-from=LIST   also convert the books named in the file LIST, one\n"
           "                          a line (- reads them from standard input)\n"
           "  -0, --null              the names in LIST end in NUL bytes, not line feeds\n"
           "      --shard=K/N         convert only books K, K+N, K+2N... of the sorted\n"
           "                          list of books (1 <= K <= N), so that N machines\n"
           "                          share one library\n"
           "      --json              print one JSON object a line for each event, in\n"
           "                          place of the text lines (see below)\n"
           "      --report=FILE       write a report of the batch: a web page with a\n"
           "                          table of every book, or the same as JSON when FILE\n"
           "                          ends in .json\n"
           "      --require-sandbox   a book whose page cannot be rendered inside the\n"
           "                          sandbox fails (by default it is converted without\n"
           "                          it, with a warning)\n"
           "  -v, --verbose           show the tools' own output and the program's trace\n"
           "                          lines on standard error\n"
           "  -h, --help              show this help and exit\n"
           "\n"
           "Each converted book is checked against the book itself: its line says how\n"
           "much of the text, links and images the EPUB holds (\"all text, 66 of 66\n"
           "links, 5 images\"). A book below the bar (text under 99.5 %, any link, image\n"
           "or package rule lost) or converted without the sandbox finishes with a\n"
           "warning.\n"
           "\n"
           "Ctrl-C stops the batch: the running book is abandoned, its tools are ended and\n"
           "any existing output stays as it was.\n"
           "\n"
           "With --json each line is an object with \"event\" and \"time\" (UTC, ISO 8601).\n"
           "A book's event (\"event\": \"book\") adds \"book\" (its path), \"status\"\n"
           "(running, finished, failed, stopped, kept or skipped), \"reason\", \"output\"\n"
           "and \"warning\" (each null when there is none), and \"check\" (the check's\n"
           "figures: \"summary\", \"text_permille\", \"links\", \"links_kept\", \"images\",\n"
           "\"images_shown\" and more; null when the book was not checked); the last line\n"
           "(\"event\": \"batch\") adds \"status\" (finished or stopped) and the counts\n"
           "\"finished\", \"warnings\" (finished with a warning), \"failed\", \"kept\"\n"
           "and \"stopped\".\n"
           "\n"
           "Exit status: 0 when every book was converted (or kept), 1 when any book failed\n"
           "or the report could not be written, 2 for a mistake on the command line, 130\n"
           "when the batch was stopped.\n";
}
