// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of tomewright-cli.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/PageSizes.h"

enum class ExistingOutput { Ask, Replace, Keep };

struct CliOptions {
    std::vector<std::string> books;
    std::string outputFolder = ".";
    int32_t nPageWidth = DEFAULT_PAGE_WIDTH;  // mm, unless --page-size says otherwise
    int32_t nPageHeight = DEFAULT_PAGE_HEIGHT;
    ExistingOutput existing = ExistingOutput::Ask;
    int32_t nJobs = 0;             // books converted at once; 0 = as many as the machine allows
    std::string filesFrom;         // a file naming more books ("-": standard input); empty: none
    bool bNullSeparated = false;   // its names end in NUL bytes rather than line feeds
    bool bJson = false;            // one JSON object a line per event on standard output
    int32_t nShard = 0;            // with nShardCount: convert books nShard, nShard + N, ...
    int32_t nShardCount = 0;       // of the sorted list (1-based); 0: every book
    std::string reportFile;        // the batch's report goes here (JSON for a .json name); empty: none
    bool bRequireSandbox = false;  // a book that cannot be rendered in the sandbox fails
    bool bVerbose = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Largest number of books converted at once that -j accepts.
inline constexpr int32_t JOBS_MAX = 256;

// A row name of the page size table (any case) or WIDTHxHEIGHT in millimetres.
// false with a message for the user when the text is neither or a side is out of range.
bool ParsePageSize(const std::string& text, int32_t& nWidth, int32_t& nHeight, std::string& error);

// Parses the arguments after the program name (with getopt_long). false with a message for
// the user on a mistake; with --help or --version, true and bHelp or bVersion set (the rest
// is not checked). Short options take their value attached or as the next argument (-j4,
// -j 4), long ones after = or as the next argument (--jobs=4, --jobs 4); a long option may
// be shortened while it stays unambiguous (--verb). Books and options come in any order;
// after "--" every argument is a book.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error);

// The --help text.
std::string CliUsage();
