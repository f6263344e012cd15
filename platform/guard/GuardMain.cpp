// SPDX-License-Identifier: GPL-3.0-or-later
// tomewright-guard [--report-clear] STOP_GRACE_MS DATA_BYTES ADDRESS_SPACE_BYTES PROGRAM [ARGUMENT]...
//
// Runs PROGRAM as its child and does not leave before every process the child started has
// gone. It is their subreaper: a process that leaves its parent, its process group or its
// session (setsid) is adopted by the guard rather than by init, so it is always found
// below the guard and ended with the run.
// - When the child ends, whatever it left running is killed, and the guard exits with the
//   child's status (128 + the signal number when a signal ended it).
// - SIGTERM (a stop) is passed on to every process below the guard; what still runs
//   STOP_GRACE_MS later is killed.
// - Descriptor 3 is the read end of a pipe whose write end only the starter holds: when it
//   reports its end - the starter died, even by kill -9 - everything is killed at once.
// - DATA_BYTES (0: none) bounds the child's data segment and private writable mappings
//   (RLIMIT_DATA), ADDRESS_SPACE_BYTES (0: none) all its mappings, shared ones included
//   (RLIMIT_AS). Every process it starts inherits the bounds, which are bounds per
//   process, not for the run as a whole.
// - With --report-clear, descriptor 4 is the write end of a pipe (kept from its child) on
//   which it writes one byte as it exits when it has seen that nothing is left below it:
//   the starter then knows that no process of the run remains. When it gave up on a
//   process that would not go, or the starter died, it writes nothing.
// Its own failures end it with the statuses of platform/GuardStatus.h.
//
// A program of its own, started without copying the starter's memory, so that a large
// program with threads can start many tools without pausing on a copy of itself.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/GuardStatus.h"
#include "platform/ProcStat.h"

namespace {

using namespace platform;

constexpr int kLifeFd = 3;
constexpr int kClearFd = 4;
constexpr char kReportClear[] = "--report-clear";
// Ignored by the guard (a terminal's or a session's signals are for the tools), given back
// to its child.
constexpr int kIgnoredSignals[] = {SIGINT, SIGHUP, SIGQUIT, SIGPIPE};
// How long the guard keeps killing what is below it before it gives up on a process that
// will not go (one stuck in the kernel).
constexpr int kKillAllMs = 5000;

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Every process below the guard, its children first: /proc read once, the tree walked
// from the guard down.
std::vector<pid_t> Descendants(pid_t self) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
            const long pid = std::atol(entry->d_name);
            ProcStat stat;
            if (ReadProcStat(pid, stat)) parents.emplace_back(static_cast<pid_t>(pid), static_cast<pid_t>(stat.parent));
        }
        closedir(proc);
    }
    std::vector<pid_t> below;
    std::vector<pid_t> level{self};
    while (!level.empty()) {
        std::vector<pid_t> next;
        for (const auto& [pid, parent] : parents) {
            for (pid_t p : level) {
                if (parent == p) {
                    next.push_back(pid);
                    break;
                }
            }
        }
        below.insert(below.end(), next.begin(), next.end());
        level.swap(next);
    }
    return below;
}

struct Child {
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
};

// Reaps every ended process the guard is the parent of (its child and what it adopted),
// noting its child's status. Returns whether the guard still has a child.
bool ReapEnded(Child& child) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(-1, &status, WNOHANG)) > 0) {
        if (done == child.pid) {
            child.ended = true;
            child.status = status;
        }
    }
    return !(done < 0 && errno == ECHILD);
}

// Kills everything below the guard and reaps it. A process killed while it starts another
// leaves that one to the guard, so this goes on until nothing is left. true when nothing
// is: the guard has no child left, and as the subreaper of everything below it, that means
// no process below it. false when it gave up on one.
bool KillAll(pid_t self, Child& child) {
    const int64_t giveUp = NowMs() + kKillAllMs;
    for (;;) {
        // With no child left there is nothing below the guard, and /proc need not be read.
        if (!ReapEnded(child)) return true;
        const std::vector<pid_t> below = Descendants(self);
        for (pid_t pid : below) kill(pid, SIGKILL);
        if (!ReapEnded(child)) return true;
        if (below.empty() || NowMs() > giveUp) return false;
        usleep(1000);
    }
}

void Bound(int resource, uint64_t bytes) {
    if (bytes == 0) return;
    const rlimit limit{bytes, bytes};
    setrlimit(resource, &limit);
}

[[noreturn]] void RunChild(char* const argv[], uint64_t dataBytes, uint64_t addressSpaceBytes) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig : kIgnoredSignals) sigaction(sig, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    Bound(RLIMIT_DATA, dataBytes);
    Bound(RLIMIT_AS, addressSpaceBytes);
    close(kLifeFd);
    close(kClearFd);  // not the guard's report: closed whether it was given or not
    execv(argv[0], argv);
    _exit(GUARD_NO_SHELL);
}

int StatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

bool ReadNumber(const char* text, uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == 0;
}

bool OutOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

}  // namespace

int main(int argc, char* argv[]) {
    uint64_t graceMs = 0, dataBytes = 0, addressSpaceBytes = 0;
    const bool reportClear = argc > 1 && std::strcmp(argv[1], kReportClear) == 0;
    if (reportClear) {
        if (fcntl(kClearFd, F_SETFD, FD_CLOEXEC) != 0) return GUARD_MISUSED;
        --argc;
        ++argv;
    }
    if (argc < 5 || fcntl(kLifeFd, F_GETFD) < 0 || !ReadNumber(argv[1], graceMs) || !ReadNumber(argv[2], dataBytes) ||
        !ReadNumber(argv[3], addressSpaceBytes))
        return GUARD_MISUSED;
    const pid_t self = getpid();

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : kIgnoredSignals) sigaction(sig, &ignore, nullptr);
    // A stop and the end of a process below arrive as reads, between two looks at the tree.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGCHLD);
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    const int signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    // The guard keeps no end of the child's pipes: their ends must show when the child's go.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (signals < 0 || null < 0) return OutOfDescriptors() ? GUARD_NO_DESCRIPTOR : GUARD_MISUSED;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return GUARD_MISUSED;

    Child child;
    child.pid = fork();
    if (child.pid < 0) return GUARD_NO_PROCESS;
    if (child.pid == 0) RunChild(argv + 4, dataBytes, addressSpaceBytes);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    close(null);

    bool stopping = false;
    int64_t stopDeadline = 0;
    for (;;) {
        // While stopping, what has gone is seen by looking: a grandchild's end wakes no one.
        const int waitMs = stopping ? 10 : -1;
        pollfd fds[2] = {{kLifeFd, POLLIN, 0}, {signals, POLLIN, 0}};
        const int ready = poll(fds, 2, waitMs);
        if (ready > 0 && fds[0].revents != 0) {
            // Nothing is ever written to the pipe: any event is its end, the starter's death.
            KillAll(self, child);
            _exit(128 + SIGKILL);
        }
        signalfd_siginfo info{};
        while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGTERM && !stopping) {
                stopping = true;
                stopDeadline = NowMs() + static_cast<int64_t>(graceMs);
                for (pid_t pid : Descendants(self)) kill(pid, SIGTERM);
            }
        }
        ReapEnded(child);
        if (stopping ? Descendants(self).empty() || NowMs() >= stopDeadline : child.ended) break;
    }
    if (KillAll(self, child) && reportClear) {
        const char clear = 'c';
        while (write(kClearFd, &clear, 1) < 0 && errno == EINTR) {
        }
    }
    return child.ended ? StatusOf(child.status) : 128 + SIGTERM;
}
