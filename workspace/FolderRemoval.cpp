// SPDX-License-Identifier: GPL-3.0-or-later
// Removing a folder tree without following links.
#include "workspace/FolderRemoval.h"

#include <algorithm>
#include <filesystem>

// Deletes folder trees, checking with symlink_status so that a path which is itself a link does
// not count as a folder. RemoveFolderContentsExcept recurses into folders that lead to a kept path
// and deletes the other entries whole.
int RemoveFolder(const std::string& path) {
    std::error_code ec;
    // symlink_status: a link to a folder is a link, not a folder, and is left alone.
    if (path.empty() || !std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return 1;
    std::filesystem::remove_all(path, ec);
    return 0;
}

void RemoveFolderContentsExcept(const std::string& folder, const std::vector<std::string>& keep) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, ec))) return;
    std::vector<fs::path> entries;
    // Listed in full first, so that removals do not disturb the iteration.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        const std::string path = entry.string();
        if (std::find(keep.begin(), keep.end(), path) != keep.end()) continue;
        const bool holdsKept = std::any_of(keep.begin(), keep.end(), [&](const std::string& kept) {
            // With "/s/ab/c" kept, "/s/ab" matches; "/s/a" does not, as 'b' follows it.
            return kept.size() > path.size() + 1 && kept.compare(0, path.size(), path) == 0 && kept[path.size()] == '/';
        });
        std::error_code statError;
        if (holdsKept && fs::is_directory(fs::symlink_status(entry, statError))) {
            RemoveFolderContentsExcept(path, keep);
        } else {
            // A link goes itself, even if a kept path runs through it; its target stays.
            std::error_code removeError;
            fs::remove_all(entry, removeError);
        }
    }
}
