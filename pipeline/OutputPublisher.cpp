// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing through an unnamed file (O_TMPFILE, linked into place, or linked under a hidden
// name and renamed over the old file) or a locked hidden temporary file (renamed into place).
#include "pipeline/OutputPublisher.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stop_token>
#include <system_error>
#include <thread>

#include "platform/FileLock.h"

namespace fs = std::filesystem;

namespace {

// Hidden temporary files are ".<name>" + kMarker + "<pid>-<n>.tmp", or, for names too long
// for that, kMarker + "<pid>-<n>.tmp" alone; the marker lets the cleanup know its own.
const char kMarker[] = ".tomewright-";
const char kSuffix[] = ".tmp";

// Copies from one file to the other until the end or until stop is requested (errno
// ECANCELED then).
bool CopyBytes(int from, int to, std::stop_token stop = {}) {
    char buffer[64 * 1024];
    for (;;) {
        if (stop.stop_requested()) {
            errno = ECANCELED;
            return false;
        }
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

// Links an open unnamed file under name; fails with EEXIST when name is taken.
int LinkUnnamed(int fd, const std::string& name) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace

struct PreparedFile::State {
    std::string target;
    std::string temporary;  // the hidden name, when the copy is not an unnamed file
    int in = -1;
    int out = -1;
    bool copied = false;
    bool published = false;
    int error = 0;  // why the copy failed
    std::jthread copier;

    // Copies and makes the bytes durable.
    void Copy(std::stop_token stop) {
        copied = CopyBytes(in, out, stop) && fsync(out) == 0;
        if (!copied) error = errno;
        close(in);
        in = -1;
    }
};

PreparedFile::PreparedFile(const std::string& source, const std::string& target, bool allowUnnamed)
    : m_pState(std::make_unique<State>()) {
    State& state = *m_pState;
    state.target = target;
    // The tool's result is read as the file it wrote, never through a link left in its place.
    state.in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (state.in < 0) {
        state.error = errno;
        return;
    }
    const std::string folder = fs::path(target).parent_path().string();
    if (allowUnnamed) {
        // An unnamed file is gone with its descriptor, however this process ends; nobody
        // else can hold its lock, which is taken now for the moment it gets a hidden name.
        state.out = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (state.out >= 0) flock(state.out, LOCK_EX);
        if (state.out < 0 && errno != EISDIR && errno != EINVAL && errno != EOPNOTSUPP) {
            state.error = errno;
            return;
        }
    }
    if (state.out < 0) {
        state.temporary = TemporaryName(fs::path(target));
        state.out = open(state.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (state.out < 0) {
            state.error = errno;
            state.temporary.clear();
            return;
        }
        if (!platform::LockAsOwner(state.out, state.temporary)) {
            // A cleaner took it for a dead instance's and removed it.
            state.error = errno ? errno : ENOENT;
            state.temporary.clear();
            return;
        }
    }
    try {
        state.copier = std::jthread([&state](std::stop_token stop) { state.Copy(stop); });
    } catch (const std::system_error&) {
        state.Copy({});  // no thread to be had: the copy is made here and now
    }
}

PreparedFile::~PreparedFile() {
    State& state = *m_pState;
    if (state.copier.joinable()) {
        state.copier.request_stop();
        state.copier.join();
    }
    if (state.in >= 0) close(state.in);
    // An unnamed file goes with its descriptor; a hidden one that was not renamed is removed
    // before its lock is let go.
    if (!state.temporary.empty() && !state.published) unlink(state.temporary.c_str());
    if (state.out >= 0) close(state.out);
}

PublishResult PreparedFile::Publish(bool replace, std::string& problem) {
    State& state = *m_pState;
    if (state.copier.joinable()) state.copier.join();
    int result = -1;
    int error = state.error;
    if (state.published) {
        error = EALREADY;
    } else if (state.out >= 0 && state.copied) {
        if (state.temporary.empty() && !replace) {
            // Exclusive by itself: the link fails when the name is taken.
            result = LinkUnnamed(state.out, state.target);
        } else {
            if (state.temporary.empty()) {
                // A replacing rename needs a name: the hidden one, beside the target.
                state.temporary = TemporaryName(fs::path(state.target));
                if (LinkUnnamed(state.out, state.temporary) != 0) {
                    error = errno;
                    state.temporary.clear();
                    problem = std::strerror(error);
                    return PublishResult::Failed;
                }
            }
            if (replace) {
                result = rename(state.temporary.c_str(), state.target.c_str());
            } else {
                result = renameat2(AT_FDCWD, state.temporary.c_str(), AT_FDCWD, state.target.c_str(), RENAME_NOREPLACE);
                if (result != 0 && errno == EINVAL) {
                    // No exclusive rename on this file system: a hard link is exclusive too.
                    result = link(state.temporary.c_str(), state.target.c_str());
                }
            }
        }
        error = errno;
        if (result == 0) state.published = true;
        // Whatever happened, the hidden name goes (it is gone already after a rename).
        if (!state.temporary.empty()) unlink(state.temporary.c_str());
        state.temporary.clear();
        close(state.out);
        state.out = -1;
    }
    if (result == 0) return PublishResult::Published;
    if (!replace && error == EEXIST) return PublishResult::TargetTaken;
    problem = std::strerror(error);
    return PublishResult::Failed;
}

PublishResult PublishFile(const std::string& source, const std::string& target, bool replace, std::string& problem) {
    return PreparedFile(source, target).Publish(replace, problem);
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
