// SPDX-License-Identifier: GPL-3.0-or-later
// Converts the books one at a time with the tools in core/ beside this program (the built
// ones) and prints, per book, how long the check of its EPUB took against the whole
// conversion, and the share over all books.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/MobiEpubEng.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: check_share BOOK.mobi...\n");
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "tw-check-share.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    MobiEpubEng engine;
    engine.SetParallelJobs(1);
    engine.SetOutputFolder(pattern);
    for (int i = 1; i < argc; ++i) engine.AddItem(argv[i]);
    engine.Start();
    engine.WaitForWorker();
    int64_t checkMs = 0, convertMs = 0;
    for (int32_t i = 0; i < engine.GetItemCount(); ++i) {
        const ConvertItem item = engine.GetItem(i);
        const double share = item.nConvertMs ? 100.0 * item.check.nCheckMs / item.nConvertMs : 0.0;
        std::printf("  %s: %s; check %lld ms of %lld ms (%.1f %%)%s%s\n", fs::path(item.strSource).filename().c_str(),
                    item.check.bChecked ? item.check.strSummary.c_str() : "not converted",
                    static_cast<long long>(item.check.nCheckMs), static_cast<long long>(item.nConvertMs), share,
                    item.bWarning ? "; warning: " : "", item.strWarning.c_str());
        checkMs += item.check.nCheckMs;
        convertMs += item.nConvertMs;
    }
    std::printf("check share of the conversion time: %.1f %% (%lld ms of %lld ms)\n",
                convertMs ? 100.0 * checkMs / convertMs : 0.0, static_cast<long long>(checkMs),
                static_cast<long long>(convertMs));
    std::error_code ec;
    fs::remove_all(pattern, ec);
    return 0;
}
