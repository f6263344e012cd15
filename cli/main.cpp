// SPDX-License-Identifier: GPL-3.0-or-later
// tomewright-cli: converts the books named on the command line, without a window.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/BookList.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleBatch.h"
#include "platform/Platform.h"
#include "platform/Version.h"

int main(int argc, char** argv) {
    // A closed standard output must end in an error, not in a signal that would leave
    // the running tools behind.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(args, options, error)) {
        std::fprintf(stderr, "tomewright-cli: %s\n", error.c_str());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(CliUsage().c_str(), stdout);
        return 0;
    }
    if (options.bVersion) {
        std::printf("tomewright-cli %s\n", platform::ProgramVersion());
        return 0;
    }
    if (!options.filesFrom.empty() && !ReadBookList(options.filesFrom, options.bNullSeparated, options.books, error)) {
        std::fprintf(stderr, "tomewright-cli: %s\n", error.c_str());
        return 2;
    }
    if (options.nShardCount > 0) options.books = TakeShard(options.books, options.nShard, options.nShardCount);
    if (options.bVerbose) platform::SetTraceEnabled(true);
    ConsoleBatch batch(options);
    return batch.Run();
}
