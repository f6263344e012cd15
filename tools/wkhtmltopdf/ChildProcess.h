// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starts a program with a given environment and waits for it. While waiting, a termination
// signal to this process ends the child first; a time limit ends a child that hangs.
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wrapper {

struct ChildResult {
    bool started = false;
    bool exited = false;  // ended normally (exitCode is valid)
    int exitCode = -1;
    bool timedOut = false;
    int interruptedBy = 0;  // the signal this process received while waiting, if any
};

// SIGCHLD and the termination signals: what a parent blocks and takes synchronously while
// it waits for its children.
sigset_t ChildWaitSignals();

// Starts a program without waiting for it: empty input, its output to /dev/null when quiet,
// `childMask` as its signal mask with the termination signals and SIGCHLD unblocked, in a
// process group of its own, and killed when this process dies. -1 with `error` set when it
// cannot be started.
pid_t StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet,
                 const sigset_t& childMask, std::string& error);

// Kills a child StartChild started, not yet reaped, with what it started that is still in
// its process group.
void KillChild(pid_t pid);

// A child started by StartWaitedChild, with SIGCHLD and the termination signals blocked in
// the calling thread until WaitChild takes its end, so that the caller's own work runs
// beside the child and no end is missed.
struct WaitedChild {
    pid_t pid = -1;
    sigset_t previous{};  // the caller's signal mask before the start, given back by WaitChild
    std::string program;
};

// Starts the child as RunChild does, without waiting. pid -1 with `error` set (and the mask
// given back) when it cannot be started.
WaitedChild StartWaitedChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet,
                             std::string& error);

// Waits for a child StartWaitedChild started (not started: a result that says so), with the
// time limit counted from now, and gives the caller's signal mask back.
ChildResult WaitChild(WaitedChild& child, int timeLimitSeconds, std::string& error);

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeLimitSeconds,
                     bool quiet, std::string& error);

}  // namespace wrapper
