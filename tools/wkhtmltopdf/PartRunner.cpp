// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/PartRunner.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/CoreSlots.h"

namespace wrapper {

namespace {

// How often a free slot is looked for while parts wait for one.
constexpr long kSlotPollNanoseconds = 100 * 1000 * 1000;

// A started child that has not been reaped. The entry owns its core slot, so removing the entry is
// what gives the core back.
struct Running {
    pid_t pid;
    std::size_t index;
    platform::CoreSlot slot;  // not held for the part on the book's own core
    std::chrono::steady_clock::time_point started;
};

// Sends every kill before the first wait, so that the children end together and not one after
// another; the waits then reap them, retried when a signal interrupts. Entries must not have been
// reaped before, or the pid could belong to another process.
void EndAll(std::vector<Running>& running) {
    for (const Running& r : running) KillChild(r.pid);
    for (const Running& r : running) {
        int status = 0;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    running.clear();  // their slots go back with them
}

}  // namespace

PartsRun RunParts(PartsPlan plan) {
    PartsRun run;
    run.partSeconds.assign(plan.commands.size(), 0);
    run.partCpuSeconds.assign(plan.commands.size(), 0);
    const sigset_t waitFor = ChildWaitSignals();
    sigset_t previous;
    // Blocked before the first child starts, so that a signal arriving between a check and
    // sigtimedwait stays pending. StartChild gets the earlier mask.
    sigprocmask(SIG_BLOCK, &waitFor, &previous);

    const time_t deadline = time(nullptr) + plan.timeLimitSeconds;
    std::vector<Running> running;
    std::size_t next = 0;
    bool ownCoreFree = true;
    while (next < plan.commands.size() || !running.empty()) {
        // Start what the free cores allow.
        while (next < plan.commands.size()) {
            platform::CoreSlot slot;
            // The own core goes first, then the caller's slots. With two of those and four
            // commands, only the fourth has to ask the slot folder.
            if (!ownCoreFree && !plan.cores.empty()) {
                slot = std::move(plan.cores.back());
                plan.cores.pop_back();
            }
            // The order matters: TryTake runs only when neither the own core nor a held slot will
            // do, so no shared slot is taken needlessly. With no folder and a localLimit of 3, a
            // third part may start while two run.
            const bool mayStart = ownCoreFree || slot.Held() ||
                                  (plan.slotFolder.empty() ? static_cast<int>(running.size()) < plan.localLimit
                                                           : slot.TryTake(plan.slotFolder));
            if (!mayStart) break;
            const Command& command = plan.commands[next];
            const pid_t pid = StartChild(command.argv, command.env, /*quiet=*/false, previous, run.error);
            if (pid < 0) {
                EndAll(running);
                sigprocmask(SIG_SETMASK, &previous, nullptr);
                return run;
            }
            if (!slot.Held()) ownCoreFree = false;
            running.push_back({pid, next++, std::move(slot), std::chrono::steady_clock::now()});
            run.mostAtOnce = std::max(run.mostAtOnce, static_cast<int>(running.size()));
        }

        // Collect the parts that have ended.
        for (std::size_t k = 0; k < running.size();) {
            int status = 0;
            rusage usage{};
            // WNOHANG keeps one running part from holding up the check of the others; wait4 also
            // yields that child's own usage.
            if (wait4(running[k].pid, &status, WNOHANG, &usage) != running[k].pid) {
                ++k;
                continue;
            }
            const std::size_t index = running[k].index;
            run.partSeconds[index] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - running[k].started).count();
            // User and system time together: 1 s 200000 µs and 0 s 300000 µs give 1.5.
            run.partCpuSeconds[index] = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            // Must be read before the erase, which destroys the slot.
            if (!running[k].slot.Held()) ownCoreFree = true;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
            // Success rests on partDone, not on the exit status. The ended part has already left
            // the list, so EndAll will not wait for it again.
            if (!plan.partDone(index)) {
                run.failedPart = static_cast<int>(index);
                run.failedResult.started = true;
                run.failedResult.exited = WIFEXITED(status);
                run.failedResult.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                EndAll(running);
                sigprocmask(SIG_SETMASK, &previous, nullptr);
                return run;
            }
        }
        // Leaves before the deadline check and the wait, which could otherwise report a finished
        // run as timed out or interrupted.
        if (next >= plan.commands.size() && running.empty()) break;

        const time_t now = time(nullptr);
        // Checked after collecting, so a part that has just ended still counts.
        if (now >= deadline) {
            run.timedOut = true;
            EndAll(running);
            break;
        }
        // Wake for a part's end, a termination request, or to look for a free slot again.
        timespec wait = {0, kSlotPollNanoseconds};
        siginfo_t info;
        // A timeout or another signal simply goes round again, where each running part is checked.
        const int got = sigtimedwait(&waitFor, &info, &wait);
        if (got == SIGTERM || got == SIGINT || got == SIGHUP) {
            run.interruptedBy = got;
            EndAll(running);
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    // A caller that keeps these signals blocked finds the one taken here still pending.
    if (run.interruptedBy != 0 && sigismember(&previous, run.interruptedBy) == 1) raise(run.interruptedBy);
    // The early returns for a failed start or a failed part leave this false.
    run.allEnded = !run.timedOut && run.interruptedBy == 0;
    return run;
}

// Parts that never ended keep their initial zero and print as 0.00.
std::string PartTimes(const PartsRun& run) {
    std::string out = "parts' seconds";
    char figure[32];
    for (const double seconds : run.partSeconds) {
        std::snprintf(figure, sizeof figure, " %.2f", seconds);
        out += figure;
    }
    out += ", processor seconds";
    for (const double seconds : run.partCpuSeconds) {
        std::snprintf(figure, sizeof figure, " %.2f", seconds);
        out += figure;
    }
    return out;
}

}  // namespace wrapper
