// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CoreSlots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr int kMaxSlots = 256;

std::string SlotPath(const std::string& folder, int index) { return folder + "/core-" + std::to_string(index); }

}  // namespace

bool CreateCoreSlots(const std::string& folder, int count) {
    for (int i = 0; i < count && i < kMaxSlots; ++i) {
        const int fd = open(SlotPath(folder, i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        close(fd);
    }
    return true;
}

int CountCoreSlots(const std::string& folder) {
    int count = 0;
    while (count < kMaxSlots && access(SlotPath(folder, count).c_str(), F_OK) == 0) ++count;
    return count;
}

CoreSlot& CoreSlot::operator=(CoreSlot&& other) noexcept {
    if (this != &other) {
        Release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool CoreSlot::TryTake(const std::string& folder) {
    Release();
    for (int i = 0; i < kMaxSlots; ++i) {
        // Each open is a lock of its own, also between threads of one process; the
        // descriptor never passes to a program this process starts.
        const int fd = open(SlotPath(folder, i).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;  // past the last slot (or the folder is gone)
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        close(fd);
    }
    return false;
}

void CoreSlot::Release() {
    if (m_fd >= 0) close(m_fd);  // closing the only descriptor of the open file gives the lock back
    m_fd = -1;
}

}  // namespace platform
