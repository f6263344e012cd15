// SPDX-License-Identifier: GPL-3.0-or-later
// The folder check: a real write of a hidden probe file, since permissions, read-only
// mounts and full disks all show only when something is written.
#include "platform/FolderCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Enough to need a data block on every common file system, so that a full disk shows.
const size_t kProbeBytes = 4096;

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

std::string FolderWriteProblem(const std::string& folder) {
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0) return SystemReason(folder.empty() ? ENOENT : errno);
    if (!S_ISDIR(info.st_mode)) return SystemReason(ENOTDIR);

    std::vector<char> name(folder.begin(), folder.end());
    const char kTemplate[] = "/.tomewright-probe-XXXXXX";
    name.insert(name.end(), kTemplate, kTemplate + sizeof kTemplate);  // with the NUL
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return SystemReason(errno);

    std::vector<char> block(kProbeBytes, '\0');
    int error = 0;
    size_t done = 0;
    while (done < block.size() && error == 0) {
        ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    ::unlink(name.data());
    return error == 0 ? std::string() : SystemReason(error);
}

}  // namespace platform
