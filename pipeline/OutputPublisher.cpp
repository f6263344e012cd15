// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing through an unnamed file (O_TMPFILE, linked into place) or a locked hidden
// temporary file (renamed into place).
#include "pipeline/OutputPublisher.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/FileLock.h"

namespace fs = std::filesystem;

namespace {

// Hidden temporary files are ".<name>" + kMarker + "<pid>-<n>.tmp", or, for names too long
// for that, kMarker + "<pid>-<n>.tmp" alone; the marker lets the cleanup know its own.
const char kMarker[] = ".tomewright-";
const char kSuffix[] = ".tmp";

bool CopyBytes(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                return false;
            }
            done += w;
        }
    }
}

// Copies the bytes and makes them durable; errno tells why not.
bool FillFile(int in, int out) {
    if (!CopyBytes(in, out)) return false;
    return fsync(out) == 0;
}

std::string TemporaryName(const fs::path& target) {
    static std::atomic<unsigned> s_nCounter{0};
    std::string unique = kMarker + std::to_string(getpid()) + "-" + std::to_string(s_nCounter++) + kSuffix;
    std::string name = ".";
    name += target.filename().string();
    name += unique;
    if (name.size() > NAME_MAX) name = unique;  // a long name must not fail the job
    return (target.parent_path() / name).string();
}

bool IsOurTemporaryName(const std::string& name) {
    // [".<anything>"] ".tomewright-" digits "-" digits ".tmp"
    const size_t suffixLength = sizeof kSuffix - 1;
    if (name.size() <= suffixLength || name.compare(name.size() - suffixLength, suffixLength, kSuffix) != 0)
        return false;
    size_t marker = name.rfind(kMarker);
    if (marker == std::string::npos || (marker != 0 && name[0] != '.')) return false;
    std::string numbers =
        name.substr(marker + sizeof kMarker - 1, name.size() - suffixLength - marker - (sizeof kMarker - 1));
    size_t dash = numbers.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == numbers.size()) return false;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i != dash && (numbers[i] < '0' || numbers[i] > '9')) return false;
    }
    return true;
}

// Makes target appear without ever replacing a file: an unnamed file linked into place
// (nothing is left behind by a kill). Returns -1 with errno EOPNOTSUPP when the file
// system has no unnamed files.
int LinkNewFile(int in, const std::string& target) {
    std::string folder = fs::path(target).parent_path().string();
    int out = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (out < 0) {
        if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
        return -1;
    }
    int result = -1;
    if (FillFile(in, out)) {
        std::string self = "/proc/self/fd/" + std::to_string(out);
        result = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    }
    int error = errno;
    close(out);
    errno = error;
    return result;
}

// Through a hidden temporary file beside target, locked while it exists, then renamed.
int RenameNewFile(int in, const std::string& target, bool replace) {
    std::string temporary = TemporaryName(fs::path(target));
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out < 0) return -1;
    int result = -1;
    if (platform::LockAsOwner(out, temporary) && FillFile(in, out)) {
        if (replace) {
            result = rename(temporary.c_str(), target.c_str());
        } else {
            result = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
            if (result != 0 && errno == EINVAL) {
                // No exclusive rename on this file system: a hard link is exclusive too.
                result = link(temporary.c_str(), target.c_str());
            }
        }
    }
    int error = errno;
    unlink(temporary.c_str());  // gone already after a rename
    close(out);
    errno = error;
    return result;
}

}  // namespace

PublishResult PublishFile(const std::string& source, const std::string& target, bool replace, std::string& problem) {
    // The tool's result is read as the file it wrote, never through a link left in its place.
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        problem = std::strerror(errno);
        return PublishResult::Failed;
    }
    int result = -1;
    if (!replace) {
        result = LinkNewFile(in, target);
        if (result != 0 && errno == EOPNOTSUPP && lseek(in, 0, SEEK_SET) == 0)
            result = RenameNewFile(in, target, false);
    } else {
        result = RenameNewFile(in, target, true);
    }
    int error = errno;
    close(in);
    if (result == 0) return PublishResult::Published;
    if (!replace && error == EEXIST) return PublishResult::TargetTaken;
    problem = std::strerror(error);
    return PublishResult::Failed;
}

void RemoveStaleTemporaries(const std::string& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code statError;
        if (!IsOurTemporaryName(name) || !fs::is_regular_file(it->symlink_status(statError))) continue;
        int fd = platform::LockIfOwnerGone(it->path().string());
        if (fd < 0) continue;  // a running instance is writing it
        unlink(it->path().c_str());
        close(fd);
    }
}

bool CopyPrivateFile(const std::string& source, const std::string& target, std::string& problem) {
    // Without waiting for a writer, should the name be a FIFO: only a regular file is a book.
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat status;
    if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "not a regular file";
        close(in);
        return false;
    }
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool copied = out >= 0 && CopyBytes(in, out);
    int error = errno;
    if (out >= 0 && close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    close(in);
    if (!copied) problem = std::strerror(error);
    return copied;
}
