// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Process.h"

#include "platform/Platform.h"
#include "platform/ProcStat.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The guard program's file name, the variable that may name it elsewhere, and the
// descriptor on which it watches the life pipe.
const char kGuardName[] = "tomewright-guard";
const char kGuardVariable[] = "TOMEWRIGHT_GUARD";
const int kGuardLifeFd = 3;
const int kGuardClearFd = 4;

// How long a killed process group may take to disappear before we give up waiting.
const int kKillWaitMs = 1000;

// Moves a descriptor to a number above 2 (keeping close-on-exec), so that a program
// started with a closed standard descriptor never hands the wrong end to a child.
int MoveAboveStandard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Waits until no process of the group runs any more, or timeoutMs have passed.
void WaitForGroupEnd(pid_t group, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ProcessGroupAlive(group) && std::chrono::steady_clock::now() < deadline) usleep(5 * 1000);
}

void Reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

const std::string& GuardProgram() {
    // Looked up once: neither place changes while the program runs.
    static const std::string guard = [] {
        const std::string executable = GetExecutablePath();
        const size_t slash = executable.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = executable.substr(0, slash + 1) + kGuardName;
            if (access(beside.c_str(), X_OK) == 0) return beside;
        }
        const char* named = std::getenv(kGuardVariable);
        return named && *named == '/' ? std::string(named) : std::string();
    }();
    return guard;
}

bool MakePipe(int& readEnd, int& writeEnd) {
    readEnd = writeEnd = -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fds[0] = MoveAboveStandard(fds[0]);
    fds[1] = MoveAboveStandard(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return false;
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

pid_t SpawnShellScript(const std::string& scriptPath, int inputFd, int outputFd, int lifeFd, const ChildLimits& limits,
                       int clearFd) {
    if (lifeFd <= 2) {
        errno = EBADF;
        return -1;
    }
    int nullIn = -1, nullOut = -1;
    if (inputFd < 0) inputFd = nullIn = MoveAboveStandard(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (outputFd < 0) outputFd = nullOut = MoveAboveStandard(open("/dev/null", O_WRONLY | O_CLOEXEC));

    // posix_spawn starts the guard without copying this program's memory, so the other
    // threads - the window's among them - never stall on the copy or on writes after it.
    std::string guard = GuardProgram();  // a copy: argv wants writable strings
    if (guard.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::string grace = std::to_string(limits.nStopGraceMs > 0 ? limits.nStopGraceMs : 0);
    std::string data = std::to_string(limits.nMemoryBytes);
    std::string addressSpace = std::to_string(limits.nAddressSpaceBytes);
    std::string script = scriptPath;
    char shell[] = "/bin/sh";
    char reportClear[] = "--report-clear";
    std::vector<char*> argv{guard.data()};
    if (clearFd >= 0) argv.push_back(reportClear);
    for (char* arg : {grace.data(), data.data(), addressSpace.data(), shell, script.data()}) argv.push_back(arg);
    argv.push_back(nullptr);
    // The report pipe goes to descriptor 4 after the life pipe has gone to 3: a copy above
    // both keeps it from being overwritten first.
    int clearCopy = -1;
    if (clearFd >= 0 && clearFd <= kGuardClearFd) {
        clearFd = clearCopy = fcntl(clearFd, F_DUPFD_CLOEXEC, kGuardClearFd + 1);
        if (clearFd < 0) {
            if (nullIn >= 0) close(nullIn);
            if (nullOut >= 0) close(nullOut);
            return -1;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Standard descriptors first: none of the sources is below 3, so none is overwritten
    // before it is copied; the life pipe becomes descriptor 3, and nothing else goes along.
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    posix_spawn_file_actions_adddup2(&actions, lifeFd, kGuardLifeFd);
    if (clearFd >= 0) posix_spawn_file_actions_adddup2(&actions, clearFd, kGuardClearFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, clearFd >= 0 ? kGuardClearFd + 1 : kGuardLifeFd + 1);
    // A process group of its own, led by the guard, with default signals and none blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);

    pid_t pid = -1;
    int error = (inputFd >= 0 && outputFd >= 0)
                    ? posix_spawn(&pid, guard.c_str(), &actions, &attr, argv.data(), environ)
                    : errno;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (nullIn >= 0) close(nullIn);
    if (nullOut >= 0) close(nullOut);
    if (clearCopy >= 0) close(clearCopy);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

int OpenExitNotifier(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
    return MoveAboveStandard(fd);
#else
    (void)pid;
    return -1;
#endif
}

ChildStatus ChildState(pid_t pid) {
    if (pid <= 0) return ChildStatus::Gone;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid != 0 ? ChildStatus::Exited : ChildStatus::Running;
        if (errno == EINTR) continue;
        // ECHILD: reaped by someone else (or never ours). Its pid, and so the number of its
        // process group, may already belong to another process: never signal it.
        return ChildStatus::Gone;
    }
}

int ExitStatus(pid_t pid) {
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    if (result != 0 || info.si_pid == 0) return -1;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

bool ProcessGroupAlive(pid_t group) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool alive = false;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        ProcStat stat;
        if (ReadProcStat(std::atol(entry->d_name), stat) && stat.group == group && stat.state != 'Z' &&
            stat.state != 'X') {
            alive = true;
            break;
        }
    }
    closedir(proc);
    return alive;
}

void EndProcessGroup(pid_t pid, int graceMs) {
    if (ChildState(pid) == ChildStatus::Gone) return;
    // The child is not reaped until the end, so its pid keeps naming its process group
    // and cannot be reused meanwhile. The guard passes the stop on to every process of the
    // script, also those that have left its group, and ends when they have gone.
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs + kKillWaitMs);
    while (ChildState(pid) == ChildStatus::Running && std::chrono::steady_clock::now() < deadline) usleep(5 * 1000);
    ReapProcessGroup(pid);
}

bool GuardLeftNothing(int clearRead) {
    if (clearRead < 0) return false;
    // The guard has ended, and nobody else holds the write end: the byte is there or will
    // never come, so the read does not wait either way.
    char said = 0;
    ssize_t n;
    do {
        n = read(clearRead, &said, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 && said == 'c';
}

void ReapProcessGroup(pid_t pid, bool groupClear) {
    if (ChildState(pid) == ChildStatus::Gone) return;
    kill(-pid, SIGKILL);
    // SIGKILL takes effect at once but not instantly: make sure nothing of the group runs
    // when the caller goes on to remove the files it used. A guard that saw everything below
    // it gone leaves no process in its group that could.
    if (!groupClear) WaitForGroupEnd(pid, kKillWaitMs);
    Reap(pid);
}

}  // namespace platform
