// SPDX-License-Identifier: GPL-3.0-or-later
// Deriving a job's output path from its source and the output folder.
#include <climits>

#include "engine/TomewrightEng.h"
#include "stdutil/PathHelpers.h"

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// True when the system can hold the path: shorter than PATH_MAX and no component longer
// than NAME_MAX bytes.
bool FitsSystemLimits(const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string::npos ? path.size() : slash;
        if (end - start > NAME_MAX) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

}  // namespace

std::string TomewrightEng::MakeOutputPath(const std::string& source, const std::string& folder) const {
    std::string name = GetFileNamePart(source);

    // Trailing separators go, so "/books/", "/books//" and "/books" agree, and the root
    // "/" gives "/" + name.
    std::string path = folder;
    while (!path.empty() && path.back() == '/') path.pop_back();
    path += '/';
    path += name;

    const char* target = GetTargetExtension();
    bool hasTarget = target && *target;
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);

    if (hasExtension) {
        if (!(target && EqualIgnoringCase(path.substr(dot + 1), target))) {
            path.erase(dot);
            if (hasTarget) path += std::string(".") + target;
        }
    } else if (hasTarget) {
        path += std::string(".") + target;
    }

    return FitsSystemLimits(path) ? path : std::string();
}
