#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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

// Descriptor numbers in the guard process.
const int kGuardLifeFd = 3;

void CloseFrom(int first) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
    for (int fd = first; fd < 4096; ++fd) close(fd);
}

// The guard: runs in the child of fork() and never returns. It leads a new process group,
// starts the script in it and waits for either the script's end (then it exits with the
// script's status) or the end of the program that started it (then it kills the whole
// group, itself included). Only async-signal-safe calls.
[[noreturn]] void RunGuard(int inputFd, int outputFd, int lifeFd, char* const argv[], const ChildLimits& limits) {
    setpgid(0, 0);
    // A stop's SIGTERM is for the script and its tools; the guard goes when they have gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(sig, &ignore, nullptr);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigprocmask(SIG_SETMASK, &emptyMask, nullptr);

    if (dup2(inputFd, 0) < 0 || dup2(outputFd, 1) < 0 || dup2(outputFd, 2) < 0 ||
        (lifeFd != kGuardLifeFd && dup2(lifeFd, kGuardLifeFd) < 0))
        _exit(127);
    CloseFrom(kGuardLifeFd + 1);

    pid_t script = fork();
    if (script < 0) _exit(127);
    if (script == 0) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &byDefault, nullptr);
        }
        if (limits.nMemoryBytes > 0) {
            rlimit memory{limits.nMemoryBytes, limits.nMemoryBytes};
            setrlimit(RLIMIT_DATA, &memory);
        }
        close(kGuardLifeFd);
        execve(argv[0], argv, environ);
        _exit(127);
    }
    // The guard keeps no end of the script's pipes: their ends must show when the script's go.
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    if (null > 2) close(null);

    int scriptEnd = -1;
#ifdef SYS_pidfd_open
    scriptEnd = static_cast<int>(syscall(SYS_pidfd_open, script, 0));
#endif
    for (;;) {
        pollfd fds[2] = {{kGuardLifeFd, POLLIN, 0}, {scriptEnd, POLLIN, 0}};
        int ready = poll(fds, scriptEnd >= 0 ? 2 : 1, scriptEnd >= 0 ? -1 : 100);
        if (ready > 0 && fds[0].revents != 0) {
            // Nothing is ever written to the pipe: any event is its end, the program's death.
            kill(0, SIGKILL);
            _exit(137);
        }
        int status = 0;
        pid_t done = waitpid(script, &status, WNOHANG);
        if (done == script) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        if (done < 0 && errno != EINTR) _exit(127);
    }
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

pid_t SpawnShellScript(const std::string& scriptPath, int inputFd, int outputFd, int lifeFd,
                       const ChildLimits& limits) {
    if (lifeFd < 0) return -1;
    // Everything the two children use is made here: after fork() in a program with
    // threads, only async-signal-safe calls may follow.
    std::string script = scriptPath;
    char shell[] = "/bin/sh";
    char* argv[] = {shell, script.data(), nullptr};
    int nullIn = -1, nullOut = -1;
    if (inputFd < 0) inputFd = nullIn = MoveAboveStandard(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (outputFd < 0) outputFd = nullOut = MoveAboveStandard(open("/dev/null", O_WRONLY | O_CLOEXEC));
    pid_t guard = -1;
    if (inputFd >= 0 && outputFd >= 0 && lifeFd > 2) {
        guard = fork();
        if (guard == 0) RunGuard(inputFd, outputFd, lifeFd, argv, limits);
    }
    if (nullIn >= 0) close(nullIn);
    if (nullOut >= 0) close(nullOut);
    return guard < 0 ? -1 : guard;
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
    if (ChildState(pid) == ChildStatus::Gone) return;
    // The child is not reaped until the end, so its pid keeps naming its process group
    // and cannot be reused meanwhile.
    kill(-pid, SIGTERM);
    WaitForGroupEnd(pid, graceMs);
    ReapProcessGroup(pid);
}

void ReapProcessGroup(pid_t pid) {
    if (ChildState(pid) == ChildStatus::Gone) return;
    kill(-pid, SIGKILL);
    // SIGKILL takes effect at once but not instantly: make sure nothing of the group runs
    // when the caller goes on to remove the files it used.
    WaitForGroupEnd(pid, kKillWaitMs);
    Reap(pid);
}

}  // namespace platform
