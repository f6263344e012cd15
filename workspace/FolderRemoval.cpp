// SPDX-License-Identifier: GPL-3.0-or-later
// Removing a folder tree without following links.
#include "workspace/FolderRemoval.h"

#include <filesystem>

int RemoveFolder(const std::string& path) {
    std::error_code ec;
    // symlink_status: a link to a folder is a link, not a folder, and is left alone.
    if (path.empty() || !std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return 1;
    std::filesystem::remove_all(path, ec);
    return 0;
}
