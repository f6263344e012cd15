// SPDX-License-Identifier: GPL-3.0-or-later
// Path and list helpers: '/' is the only separator.
#include "stdutil/PathHelpers.h"

std::string GetFileNamePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetFolderPart(const std::string& path) {
    if (path.size() < 2) return {};
    // The last character is never a candidate, so a trailing '/' is ignored.
    size_t slash = path.rfind('/', path.size() - 2);
    if (slash == std::string::npos || slash == 0) return {};
    return path.substr(0, slash);
}

size_t SplitList(const std::string& text, std::vector<std::string>& list) {
    size_t start = 0;
    for (;;) {
        size_t separator = text.find(';', start);
        if (separator == std::string::npos) break;
        list.push_back(text.substr(start, separator - start));
        start = separator + 1;
    }
    // A separator at the very end leaves nothing after it; an empty text gives no piece.
    if (start < text.size()) list.push_back(text.substr(start));
    return list.size();
}
