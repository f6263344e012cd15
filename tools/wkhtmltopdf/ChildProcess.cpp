// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wrapper {

sigset_t ChildWaitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}

namespace {

// Makes `target` a descriptor of what `fd` is open on, kept across exec: dup2 clears
// close-on-exec on the copy; where fd is target itself, the flag is cleared on it.
void OpenAs(int fd, int target) {
    if (fd == target)
        fcntl(fd, F_SETFD, 0);
    else
        dup2(fd, target);
}

}  // namespace

pid_t StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet,
                 const sigset_t& childMask, std::string& error) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment;
    for (const std::string& e : env) environment.push_back(const_cast<char*>(e.c_str()));
    environment.push_back(nullptr);

    const pid_t parent = getpid();
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const sigset_t stops = ChildWaitSignals();
    // vfork: the child borrows this process's memory until it runs the program, so that
    // starting one costs no copy of the page tables (with a large page and the parts in
    // memory, a fork took over a millisecond, and the parts start one after another). The
    // child only makes system calls on what was prepared above, then runs the program or
    // ends.
    const pid_t pid = vfork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        setpgid(0, 0);
        sigprocmask(SIG_SETMASK, &childMask, nullptr);
        sigprocmask(SIG_UNBLOCK, &stops, nullptr);  // the child reacts to them as usual
        if (devnull >= 0) {
            OpenAs(devnull, STDIN_FILENO);
            if (quiet) {
                OpenAs(devnull, STDOUT_FILENO);
                OpenAs(devnull, STDERR_FILENO);
            }
        }
        execve(args[0], args.data(), environment.data());
        _exit(127);
    }
    const int startError = errno;
    if (devnull >= 0) close(devnull);
    if (pid < 0) {
        error = std::string("cannot start ") + argv[0] + ": " + std::strerror(startError);
        return -1;
    }
    return pid;
}

void KillChild(pid_t pid) {
    // The sandbox's first process stays in the group until it has set itself up; killed
    // with the sandbox's starter alone, it would wait for that parent for ever. The child
    // is not reaped yet, so its pid still names its group.
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
}

WaitedChild StartWaitedChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet,
                             std::string& error) {
    WaitedChild child;
    child.program = argv.empty() ? std::string() : argv[0];
    // The signals are taken synchronously by WaitChild; the child gets the old mask back.
    const sigset_t waitFor = ChildWaitSignals();
    sigprocmask(SIG_BLOCK, &waitFor, &child.previous);
    child.pid = StartChild(argv, env, quiet, child.previous, error);
    if (child.pid < 0) sigprocmask(SIG_SETMASK, &child.previous, nullptr);
    return child;
}

ChildResult WaitChild(WaitedChild& child, int timeLimitSeconds, std::string& error) {
    ChildResult result;
    if (child.pid < 0) return result;
    result.started = true;
    const sigset_t waitFor = ChildWaitSignals();
    const pid_t pid = child.pid;
    child.pid = -1;

    const time_t deadline = time(nullptr) + timeLimitSeconds;
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            error = std::string("lost the child process: ") + std::strerror(errno);
            break;
        }
        const time_t now = time(nullptr);
        if (now >= deadline) {
            result.timedOut = true;
            KillChild(pid);
            waitpid(pid, &status, 0);
            break;
        }
        timespec wait = {std::min<time_t>(deadline - now, 1), 0};
        siginfo_t info;
        const int got = sigtimedwait(&waitFor, &info, &wait);
        if (got == SIGTERM || got == SIGINT || got == SIGHUP) {
            result.interruptedBy = got;
            KillChild(pid);
            waitpid(pid, &status, 0);
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &child.previous, nullptr);
    // A caller that keeps these signals blocked finds the one taken here still pending.
    if (result.interruptedBy != 0 && sigismember(&child.previous, result.interruptedBy) == 1)
        raise(result.interruptedBy);
    if (!result.timedOut && result.interruptedBy == 0 && WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode == 127 && error.empty()) error = "cannot run " + child.program;
    }
    return result;
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeLimitSeconds,
                     bool quiet, std::string& error) {
    WaitedChild child = StartWaitedChild(argv, env, quiet, error);
    return WaitChild(child, timeLimitSeconds, error);
}

}  // namespace wrapper
