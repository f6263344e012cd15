// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a list of books and taking one machine's share of it.
#include "cli/BookList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Collects bytes into a name until the end mark, then appends it to books, so names already in
// books stay ahead of those from the list.
bool ReadBookList(const std::string& path, bool bNullSeparated, std::vector<std::string>& books, std::string& error) {
    const bool bStandardInput = path == "-";
    FILE* file = bStandardInput ? stdin : std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        error = "Cannot read the list of books '" + path + "': " + std::strerror(errno) + ".";
        return false;
    }
    const char end = bNullSeparated ? '\0' : '\n';
    std::string name;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (static_cast<char>(c) != end) {
            name += static_cast<char>(c);
            continue;
        }
        if (!name.empty()) books.push_back(name);
        name.clear();
    }
    // The reason is taken before fclose, which may change errno. Names completed before a failed
    // read stay in books.
    const int readError = std::ferror(file) ? errno : 0;
    if (!bStandardInput) std::fclose(file);
    if (readError != 0) {
        error = "Cannot read the list of books '" + path + "': " + std::strerror(readError) + ".";
        return false;
    }
    // Reached only after a clean end of input, so a name cut short by a read error is not added.
    if (!name.empty()) books.push_back(name);
    return true;
}

std::vector<std::string> TakeShard(std::vector<std::string> books, int32_t k, int32_t n) {
    std::sort(books.begin(), books.end());
    books.erase(std::unique(books.begin(), books.end()), books.end());
    std::vector<std::string> share;
    // Needs 1 <= k <= n. With 7 books, k = 2 and n = 3 the indexes are 1 and 4.
    for (size_t i = static_cast<size_t>(k - 1); i < books.size(); i += static_cast<size_t>(n))
        share.push_back(books[i]);
    return share;
}
