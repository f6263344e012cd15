// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/OutputFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mobi2html {

namespace fs = std::filesystem;

// Sets the folder that WriteFile puts its files in, so it has to succeed first. After a failure
// some levels may already exist on disk; Rollback removes them.
bool OutputFolder::Prepare(const fs::path& folder, std::string& error) {
    std::error_code ec;
    m_folder = fs::absolute(folder, ec);
    if (ec) {
        error = "cannot use the output folder: " + ec.message();
        return false;
    }
    // Remember which levels are new, so that a failed run can take them away again.
    std::vector<fs::path> missing;
    // symlink_status does not follow links, so a dangling link counts as present. With only /a
    // there, /a/b/c yields /a/b/c, then /a/b.
    for (fs::path p = m_folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Stored before anything is created, so Rollback also covers a creation that stops halfway.
    m_createdFolders = std::move(missing);  // deepest first
    fs::create_directories(m_folder, ec);
    if (ec || !fs::is_directory(m_folder, ec)) {
        error = "cannot create the output folder: " + (ec ? ec.message() : std::string("not a folder"));
        return false;
    }
    return true;
}

bool OutputFolder::WriteFile(const std::string& name, std::string_view data, std::string& error) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        error = "refusing to write a file named \"" + name + "\"";
        return false;
    }
    // The temporary file sits in the target's own folder, so the rename stays on one file system
    // and replaces the target in one step.
    std::string tempName = (m_folder / (".mobi2html-XXXXXX")).string();
    const int fd = mkstemp(tempName.data());
    if (fd < 0) {
        error = "cannot write in the output folder: " + std::string(std::strerror(errno));
        return false;
    }
    const char* p = data.data();
    std::size_t left = data.size();
    int failure = 0;
    while (left > 0 && failure == 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as an I/O error, or the loop might never end.
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkstemp creates the file readable by its owner only, and the rename keeps that mode.
    if (::fchmod(fd, 0644) != 0 && failure == 0) failure = errno;
    // Closes even after a failure; the first error is the one reported.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    const fs::path target = m_folder / name;
    if (failure == 0 && std::rename(tempName.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) {
        error = "cannot write " + name + ": " + std::strerror(failure);
        ::unlink(tempName.c_str());
        return false;
    }
    m_written.push_back(target);
    return true;
}

void OutputFolder::Rollback() {
    std::error_code ec;
    for (const fs::path& file : m_written) fs::remove(file, ec);
    m_written.clear();
    // Deepest first, so each parent is already rid of its new subfolder.
    for (const fs::path& folder : m_createdFolders) fs::remove(folder, ec);  // removes only empty folders
    m_createdFolders.clear();
}

}  // namespace mobi2html
