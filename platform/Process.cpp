#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>

extern char** environ;

namespace platform {

namespace {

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

// Reads the state letter and process group of one /proc entry; false when it is gone.
bool ReadProcStat(const char* pidText, char& state, long& group) {
    std::string path = std::string("/proc/") + pidText + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and ')', so start after the last ')'.
    const char* commEnd = strrchr(buf, ')');
    long parent = 0;
    return commEnd && sscanf(commEnd + 1, " %c %ld %ld", &state, &parent, &group) == 3;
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

pid_t SpawnShellScript(const std::string& scriptPath, int inputFd, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }

    bool ok = true;
    if (inputFd >= 0)
        ok = ok && posix_spawn_file_actions_adddup2(&actions, inputFd, 0) == 0;
    else
        ok = ok && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    if (outputFd >= 0) {
        ok = ok && posix_spawn_file_actions_adddup2(&actions, outputFd, 1) == 0;
        ok = ok && posix_spawn_file_actions_adddup2(&actions, outputFd, 2) == 0;
    } else {
        ok = ok && posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
        ok = ok && posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
    }
    // Nothing else of this process reaches the child, close-on-exec or not.
    ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;

    // Own process group (so the whole tool can be ended at once), and a clean signal
    // state: a front end that blocks or catches SIGINT/SIGTERM must not pass that on.
    sigset_t emptyMask, allSignals;
    sigemptyset(&emptyMask);
    sigfillset(&allSignals);
    sigdelset(&allSignals, SIGKILL);
    sigdelset(&allSignals, SIGSTOP);
    ok = ok && posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETSIGDEF) == 0;
    ok = ok && posix_spawnattr_setpgroup(&attr, 0) == 0;
    ok = ok && posix_spawnattr_setsigmask(&attr, &emptyMask) == 0;
    ok = ok && posix_spawnattr_setsigdefault(&attr, &allSignals) == 0;

    pid_t pid = -1;
    if (ok) {
        char shell[] = "/bin/sh";
        std::string script = scriptPath;
        char* argv[] = {shell, script.data(), nullptr};
        if (posix_spawn(&pid, shell, &actions, &attr, argv, environ) != 0) pid = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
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

bool HasExited(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return true;  // not our child any more: nothing to wait for
        }
        return info.si_pid != 0;
    }
}

bool ProcessGroupAlive(pid_t group) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool alive = false;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        char state = 0;
        long entryGroup = 0;
        if (ReadProcStat(entry->d_name, state, entryGroup) && entryGroup == group && state != 'Z' &&
            state != 'X') {
            alive = true;
            break;
        }
    }
    closedir(proc);
    return alive;
}

void EndProcessGroup(pid_t pid, int graceMs) {
    if (pid <= 0) return;
    // The child is not reaped until the end, so its pid keeps naming its process group
    // and cannot be reused meanwhile.
    kill(-pid, SIGTERM);
    WaitForGroupEnd(pid, graceMs);
    ReapProcessGroup(pid);
}

void ReapProcessGroup(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    // SIGKILL takes effect at once but not instantly: make sure nothing of the group runs
    // when the caller goes on to remove the files it used.
    WaitForGroupEnd(pid, kKillWaitMs);
    Reap(pid);
}

}  // namespace platform
