// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing the command line of tomewright-cli.
#include "cli/CliOptions.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "settings/PageSizes.h"
#include "stdutil/Lower.h"

namespace {

// A whole decimal number, nothing before or after it.
bool ParseNumber(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    // from_chars takes a leading minus but no plus sign or space, and reports a number too large
    // for int32_t through ec. For "12a" it succeeds but stops at the "a", so the end must be
    // compared too; value is then already 12, and callers must go by the result.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The long options, and the codes getopt_long gives those without a short form.
enum LongOnly : int {
    // Starting above every char value keeps these codes apart from the short options' letters; the
    // handling of a missing value also relies on it when it tests optopt < 256.
    OPT_JSON = 256,
    OPT_REQUIRE_SANDBOX,
    OPT_PAGE_SIZE,
    OPT_EXISTING,
    OPT_FILES_FROM,
    OPT_REPORT,
    OPT_SHARD,
    OPT_VERSION,
};

// With a null flag field, getopt_long returns the last field of the matching row. A new row needs
// its own case in ParseCliOptions, or the option ends up in the default branch as a mistake. The
// row of zeros ends the table both for getopt_long and for LongOptionsStartingWith.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"verbose", no_argument, nullptr, 'v'},
    {"null", no_argument, nullptr, '0'},
    {"json", no_argument, nullptr, OPT_JSON},
    {"require-sandbox", no_argument, nullptr, OPT_REQUIRE_SANDBOX},
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"page-size", required_argument, nullptr, OPT_PAGE_SIZE},
    {"existing", required_argument, nullptr, OPT_EXISTING},
    {"files-from", required_argument, nullptr, OPT_FILES_FROM},
    {"report", required_argument, nullptr, OPT_REPORT},
    {"shard", required_argument, nullptr, OPT_SHARD},
    {nullptr, 0, nullptr, 0},
};

// '-' first: every book comes back in its place as code 1, whatever POSIXLY_CORRECT says;
// ':' next: a missing value comes back as ':' rather than a message of getopt's own.
const char kShortOptions[] = "-:hv0o:j:";

// The option as the user wrote it, without any value given with '='.
std::string WrittenOption(const char* arg) {
    std::string text = arg ? arg : "";
    const size_t equals = text.find('=');
    // "--jobs=4" becomes "--jobs", while "-j4" and a long option without "=" come back whole.
    return text.starts_with("--") && equals != std::string::npos ? text.substr(0, equals) : text;
}

// How many long options start with the text after "--" of a written option.
int LongOptionsStartingWith(const std::string& written) {
    // A short option has no long names to match, so the caller never takes it for ambiguous.
    if (!written.starts_with("--")) return 0;
    const std::string prefix = written.substr(2);
    int count = 0;
    // Each match adds 1: "--ver" gives 2, for version and verbose, and "--js" gives 1. A full name
    // counts itself.
    for (const option* o = kLongOptions; o->name; ++o) count += std::string(o->name).starts_with(prefix);
    return count;
}

}  // namespace

// Tries the names of the table first and reads the text as two numbers only when none fits. nWidth
// and nHeight are written only on success, so the caller's earlier values survive a mistake.
bool ParsePageSize(const std::string& text, int32_t& nWidth, int32_t& nHeight, std::string& error) {
    std::string lower = Lower(text);
    for (const PageSize& row : g_pageSizes) {
        if (lower == Lower(row.name)) {
            nWidth = row.nWidth;
            nHeight = row.nHeight;
            return true;
        }
    }
    // The text is in lower case by now, so "210X297" splits as "210x297" does.
    size_t x = lower.find('x');
    int32_t width = 0, height = 0;
    // The test for a missing "x" must come first, as the substr calls rely on a real position.
    // "x297" fails on its empty width, and "210x297x3" fails because the height "297x3" is not a
    // whole number.
    if (x == std::string::npos || !ParseNumber(lower.substr(0, x), width) ||
        !ParseNumber(lower.substr(x + 1), height)) {
        error = "Unknown page size '" + text +
                "': give a name such as A4 or B5, or WIDTHxHEIGHT in millimetres such as 210x297.";
        return false;
    }
    // ParseNumber lets any int32_t through, even a negative one, so the limits of a page side are
    // enforced only here.
    if (!IsPageSizeInRange(width, height)) {
        error = "Page size " + text + " is out of range: width and height must each be " +
                std::to_string(PAGE_SIDE_MIN) + " to " + std::to_string(PAGE_SIDE_MAX) + " mm.";
        return false;
    }
    nWidth = width;
    nHeight = height;
    return true;
}

// Lets getopt_long hand over one option or book at a time and stores each in options at once;
// checks that involve several options wait until the loop is over. When an option is repeated its
// last value wins, while books add up. After a mistake, options keeps what was parsed before it.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error) {
    // getopt_long reorders the array it is given, never the strings: a copy of each.
    std::vector<std::string> copies;
    copies.reserve(args.size() + 1);
    // getopt_long begins at argv[1], so the first slot must hold a program name or the first real
    // argument would be passed over.
    copies.emplace_back("tomewright-cli");
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only once copies is complete: a later insertion could move the
    // strings and leave argv pointing at freed memory. copies must also outlive the parsing, since
    // optarg points into it.
    for (std::string& arg : copies) argv.push_back(arg.data());
    // The closing null follows the convention of main's argv and is not counted in argc: for "-j
    // 4" argv has 4 entries and argc is 3.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    opterr = 0;  // every message is ours
    optind = 0;  // 0, not 1: a new parse from the start, whatever an earlier one left
    for (;;) {
        // Remembered before the call because getopt_long moves optind past the argument and past a
        // value given apart. In a cluster such as "-vj4" optind stays put until the last letter is
        // used, so each letter leads back to the same argument. It is 0 before the first call,
        // which is why index 1 is used then.
        const int previous = optind;
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        // The end of the arguments or a "--" gives -1; in the latter case optind is left at the
        // first argument after it.
        if (code == -1) break;
        // The argument the code came from; a value given apart is the one after it.
        const char* written = argv[previous > 0 ? previous : 1];
        // optarg is null for an option without a value, and a std::string cannot be built from
        // null. For code 1 it holds the book itself.
        const std::string value = optarg ? optarg : "";
        switch (code) {
        case 1: options.books.push_back(value); break;
        // Returning here skips the checks after the loop, so --help works without any book. A
        // mistake that stands before it is still reported first.
        case 'h': options.bHelp = true; return true;
        case OPT_VERSION: options.bVersion = true; return true;
        case 'v': options.bVerbose = true; break;
        case '0': options.bNullSeparated = true; break;
        case OPT_JSON: options.bJson = true; break;
        case OPT_REQUIRE_SANDBOX: options.bRequireSandbox = true; break;
        case 'o':
            // "--output=" counts as having a value for getopt_long, so an empty one has to be
            // caught here.
            if (value.empty()) {
                error = "The output folder must not be empty.";
                return false;
            }
            options.outputFolder = value;
            break;
        case 'j': {
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an old error
            // would otherwise make a good number fail.
            errno = 0;
            long jobs = std::strtol(value.c_str(), &end, 10);
            // "4x" leaves end at the "x" and is refused. An empty value leaves end at the
            // terminating zero as a full number does, hence its own test. The range check also
            // keeps the cast to int32_t exact, and it refuses 0, which in nJobs stands for the
            // machine's own choice.
            if (value.empty() || *end != '\0' || errno != 0 || jobs < 1 || jobs > JOBS_MAX) {
                error =
                    "The number of books at once must be 1 to " + std::to_string(JOBS_MAX) + ", not '" + value + "'.";
                return false;
            }
            options.nJobs = static_cast<int32_t>(jobs);
            break;
        }
        case OPT_PAGE_SIZE:
            // ParsePageSize has already filled error, and it leaves the page size alone when it
            // fails.
            if (!ParsePageSize(value, options.nPageWidth, options.nPageHeight, error)) return false;
            break;
        case OPT_EXISTING:
            // The words must match exactly; unlike page size names, they are not accepted in other
            // cases.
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
            break;
        case OPT_FILES_FROM:
            // Only an empty name is refused here; the list is not opened during parsing, so an
            // unreadable file is not noticed yet.
            if (value.empty()) {
                error = "The list of books must not be empty: name a file, or - for standard input.";
                return false;
            }
            options.filesFrom = value;
            break;
        case OPT_REPORT:
            if (value.empty()) {
                error = "The report file must not be empty.";
                return false;
            }
            options.reportFile = value;
            break;
        case OPT_SHARD: {
            const size_t slash = value.find('/');
            int32_t k = 0, n = 0;
            // "2/8" gives k = 2 and n = 8. "3/2" fails because k exceeds n, and "2/8/1" because
            // "8/1" is not a whole number. The bounds matter to TakeShard, which starts at index k
            // - 1 and steps by n.
            if (slash == std::string::npos || !ParseNumber(value.substr(0, slash), k) ||
                !ParseNumber(value.substr(slash + 1), n) || n < 1 || k < 1 || k > n) {
                error = "The shard must be K/N with 1 <= K <= N, such as 2/8, not '" + value + "'.";
                return false;
            }
            // Both are set together, and n is at least 1 here, so nShardCount stays 0 only when no
            // shard was asked for.
            options.nShard = k;
            options.nShardCount = n;
            break;
        }
        // For a long option optopt holds the code from its table row, which is 'o' for --output.
        // The test for "--" therefore decides how the option is named: "--output" is reported as
        // written, while "-vo" is reported as "-o", the letter that lacks its value.
        case ':': {
            // A short option's letter is in optopt; a long one is the argument itself.
            const std::string name = optopt != 0 && optopt < 256 && !std::string(written).starts_with("--")
                                         ? std::string("-") + static_cast<char>(optopt)
                                         : WrittenOption(written);
            error = "Option " + name + " needs a value.";
            return false;
        }
        default: {
            // '?': an unknown option, a long one that matches several, or a value given
            // to an option that takes none.
            const std::string name = optopt != 0 && !std::string(written).starts_with("--")
                                         ? std::string("-") + static_cast<char>(optopt)
                                         : WrittenOption(written);
            // The number of matches and optopt tell the three mistakes apart. "--ver" matches two
            // names and is ambiguous. "--json=1" matches one and has its code in optopt, so it was
            // recognised but given a value. "--foo" matches none and leaves optopt at 0, so it is
            // unknown, as is any short option that gets here.
            const int matches = LongOptionsStartingWith(name);
            if (matches > 1)
                error = "Ambiguous option " + name + " (see --help).";
            else if (optopt != 0 && std::string(written).starts_with("--"))
                error = "Option " + name + " takes no value (see --help).";
            else
                error = "Unknown option " + name + " (see --help).";
            return false;
        }
        }
    }
    // After "--" every argument is a book.
    for (int i = optind; i < argc; ++i) options.books.emplace_back(argv[static_cast<size_t>(i)]);
    // Naming a list is enough, even if it turns out to hold no names, since its contents are not
    // known at this point.
    if (options.books.empty() && options.filesFrom.empty()) {
        error = "No book files given (see --help).";
        return false;
    }
    // Both would write to standard output, and the page would break the stream of JSON lines.
    if (options.bJson && (options.reportFile == "-" || options.reportFile == "/dev/stdout")) {
        // The message repeats the report name as the user gave it, so it fits both "-" and
        // "/dev/stdout".
        error = "--json and --report=" + options.reportFile +
                " both write to standard output: name a file for the report (see --help).";
        return false;
    }
    return true;
}

// Page limits and the default page are built from the constants, so they follow a change there.
// The rest is fixed text, including the 1 to 256 of --jobs and the range of page size names, and
// has to be edited along with JOBS_MAX, the page size table or kLongOptions.
std::string CliUsage() {
    // The page range and the default page as the settings have them.
    const int defaultPage = FindPageSize(DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT);
    // The name brings its own comma and space, so the default reads as name, then size. When no
    // row of the table has the default size, the string is empty and the size stands alone.
    const std::string defaultName = defaultPage >= 0 ? std::string(g_pageSizes[defaultPage].name) + ", " : "";
    const std::string pageRange = std::to_string(PAGE_SIDE_MIN) + " to " + std::to_string(PAGE_SIDE_MAX);
    const std::string defaultSize = std::to_string(DEFAULT_PAGE_WIDTH) + "x" + std::to_string(DEFAULT_PAGE_HEIGHT);
    // Neighbouring literals merge into one before any + applies, and each + here has a std::string
    // on one side. Splitting the text with a + between two plain literals would not compile.
    return "Usage: tomewright-cli [OPTION]... BOOK...\n"
           "  or:  tomewright-cli [OPTION]... --files-from=LIST [BOOK]...\n"
           "Converts Mobipocket books into EPUB books, several at once.\n"
           "A BOOK is a .mobi, .azw3, .azw or .prc file, or a folder: the books inside\n"
           "it, through its subfolders. Each output is named after its book, with the\n"
           "extension epub.\n"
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
           "                          or keep; the question offers [y]es / [n]o / [a]ll /\n"
           "                          [N]one, a and N answering it for every later book\n"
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
           "                          ends in .json; - prints it (after the last line)\n"
           "      --require-sandbox   a book whose page cannot be rendered inside the\n"
           "                          sandbox fails (by default it is converted without\n"
           "                          it, with a warning)\n"
           "  -v, --verbose           show the tools' own output and the program's trace\n"
           "                          lines on standard error\n"
           "  -h, --help              show this help and exit\n"
           "      --version           show the program's version and exit\n"
           "\n"
           "Each book's line comes when the book ends, numbered in that order (\"[3/16]\");\n"
           "a book whose file name another book has too is named by its path. On a\n"
           "terminal a progress line below them counts the books done. The questions\n"
           "about existing outputs come in the order of the books given, while the\n"
           "books that need no answer are converted. The last line sums the batch up:\n"
           "\"9 converted, 1 with warnings, 2 failed, 1 kept\" (and how many were\n"
           "stopped, if any).\n"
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
           "or the report could not be written, 2 for a mistake on the command line (or\n"
           "an output folder or report place that cannot be written, found before the\n"
           "first book), 130 when the batch was stopped.\n";
}
