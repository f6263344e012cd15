// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ToolTestSupport.h"

#include <algorithm>

namespace tooltest {

namespace fs = std::filesystem;

// Supplies two folders fixed at build time by macros, and lists a folder's tree for comparison.
// Paths are relative to the root, so equal trees in different places give equal lists.
fs::path CoreDir() { return TOOLTEST_CORE_DIR; }
fs::path CorpusDir() { return TOOLTEST_CORPUS_DIR; }

std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const bool file = it->is_regular_file(ec);
        entries.push_back(fs::relative(it->path(), root).string() + " " +
                          (file ? std::to_string(it->file_size(ec)) : "-1"));
    }
    // Directory iteration has no guaranteed order, so unsorted lists of the same tree could
    // differ.
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace tooltest
