// SPDX-License-Identifier: GPL-3.0-or-later
// Reserved, locked scratch folders and the removal of those whose owner has gone.
#include "workspace/ScratchReservation.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/FileLock.h"
#include "platform/Platform.h"
#include "workspace/FolderRemoval.h"
#include "workspace/ScratchName.h"

namespace fs = std::filesystem;

namespace {

// A cleaner may take a new folder between its creation and its lock; so few tries are
// ever needed that running out means something else is wrong.
const int kReserveAttempts = 16;

}  // namespace

bool ScratchReservation::Reserve(const std::string& prefix) {
    Release();
    for (int attempt = 0; attempt < kReserveAttempts; ++attempt) {
        std::string path = MakeScratchName(prefix);
        if (path.empty()) return false;
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && platform::LockAsOwner(fd, path)) {
            m_path = path;
            m_lockFd = fd;
            return true;
        }
        if (fd >= 0) ::close(fd);
    }
    return false;
}

void ScratchReservation::Release() {
    if (!m_path.empty()) RemoveFolder(m_path);
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_path.clear();
    m_lockFd = -1;
}

void RemoveStaleScratch() {
    std::string folder = GetScratchFolder();
    if (folder.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string path = it->path().string();
        std::error_code statError;
        if (fs::is_directory(it->symlink_status(statError))) {
            int fd = platform::LockIfOwnerGone(path);
            if (fd < 0) continue;  // in use by a running conversion
            RemoveFolder(path);
            ::close(fd);
        } else {
            // Everything a running instance writes lies inside a folder it holds.
            fs::remove(path, statError);
        }
    }
}
