// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes files into the HTML folder under names chosen by this program. Each file is written
// to a temporary file first and renamed into place, so no half-written file ever carries a
// final name; on failure Rollback removes everything written so far.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mobi2html {

class OutputFolder {
public:
    // Creates the folder (and its parents) if needed.
    bool Prepare(const std::filesystem::path& folder, std::string& error);
    // `name` must be a plain file name (no separator, not "." or "..").
    bool WriteFile(const std::string& name, std::string_view data, std::string& error);
    // Removes the files written so far, and the folder itself when this object created it.
    void Rollback();

private:
    std::filesystem::path m_folder;
    std::vector<std::filesystem::path> m_written;
    std::vector<std::filesystem::path> m_createdFolders;
};

}  // namespace mobi2html
