// SPDX-License-Identifier: GPL-3.0-or-later
// The tool runner on Linux: script, pipes, child process group, polling and cleanup.
#include "runner/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "stdutil/PathHelpers.h"
#include "runner/ShellQuote.h"
#include "workspace/ScratchReservation.h"
#include "platform/GuardStatus.h"
#include "platform/Platform.h"
#include "platform/Process.h"

namespace {

const char kScriptSuffix[] = ".sh";
// Poll interval when the system offers no descriptor for the child's end: the end of a
// quiet tool is then only seen by asking, so ask more often than the stop check needs.
const int kExitCheckMs = 50;
// Output read per pass of the poll loop, and after the tool has ended.
const int kChunksPerPass = 64;

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Why a run could not start, from the system's error and the step that met it.
std::string StartProblem(int error, const char* step) {
    const std::string cause = std::strerror(error);
    if (error == EMFILE || error == ENFILE) return "no file descriptors are left: " + cause;
    if (error == EAGAIN) return "no more processes can be started: " + cause;
    if (error == ENOMEM) return "no memory is left to start the tool: " + cause;
    return std::string(step) + ": " + cause;
}

// Why the guard did not start the script, from the status it ended with.
std::string GuardProblem(int status) {
    switch (status) {
    case platform::GUARD_NO_PROCESS: return "no more processes can be started";
    case platform::GUARD_NO_DESCRIPTOR: return "no file descriptors are left";
    case platform::GUARD_NO_SHELL: return "the shell /bin/sh could not be run";
    default: return "the tool guard " + platform::GuardProgram() + " could not be used";
    }
}

}  // namespace

std::string WriteToolScript(const std::string& command, ScratchReservation& folder) {
    if (!folder.Reserve("tomewright")) return {};
    std::string script = folder.Path() + "/" + GetFileNamePart(folder.Path()) + kScriptSuffix;
    int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    // The last line keeps the command's exit status as the script's own.
    std::string text =
        "export LC_ALL=C.UTF-8\n\n" + command + "\n\nstatus=$?; rm -f " + QuoteForShell(script) + "; exit $status";
    bool written = WriteAll(fd, text);
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        errno = error;
        return {};
    }
    return script;
}

bool PumpToolOutput(int fd, const ToolOutputSink& sink, int maxChunks) {
    char buffer[TOOL_OUTPUT_CHUNK + 1];
    for (int chunk = 0; chunk < maxChunks; ++chunk) {
        ssize_t n = read(fd, buffer, TOOL_OUTPUT_CHUNK);
        if (n < 0 && errno == EINTR) {
            --chunk;
            continue;
        }
        if (n == 0) return false;  // every writer has closed the pipe
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        buffer[n] = '\0';
        sink(buffer);
    }
    return true;
}

ToolRunResult RunToolCommand(const std::string& command, const KeepRunning& keepRunning, const ToolOutputSink& sink,
                             const ToolLimits& limits) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.nWallClockMs);
    ToolRunResult result;
    ScratchReservation folder;
    std::string script = WriteToolScript(command, folder);
    if (script.empty()) {
        result.strProblem = StartProblem(errno, "the scratch folder could not be used");
        return result;
    }

    int stdinRead = -1, stdinWrite = -1, stdoutRead = -1, stdoutWrite = -1, lifeRead = -1, lifeWrite = -1;
    int clearRead = -1, clearWrite = -1;
    bool piped = platform::MakePipe(stdoutRead, stdoutWrite) && platform::MakePipe(stdinRead, stdinWrite) &&
                 platform::MakePipe(lifeRead, lifeWrite) && platform::MakePipe(clearRead, clearWrite);
    int pipeError = errno;
    // Nothing is ever written to the child: closing our end now gives it an empty input.
    CloseFd(stdinWrite);

    pid_t child = piped ? platform::SpawnShellScript(
                              script, stdinRead, stdoutWrite, lifeRead,
                              {limits.nMemoryBytes, limits.nAddressSpaceBytes, TOOL_STOP_GRACE_MS}, clearWrite)
                        : -1;
    int spawnError = piped ? errno : pipeError;
    // The child holds its own copies; ours would keep the pipes from ever reporting their
    // ends. lifeWrite stays open for as long as the tool may run: the guard ends the tool
    // when it closes, and the system closes it when this program dies.
    // The guard's report of a clean end comes on the clear pipe, whose write end only the
    // guard keeps.
    CloseFd(stdinRead);
    CloseFd(stdoutWrite);
    CloseFd(lifeRead);
    CloseFd(clearWrite);
    if (child < 0) {
        CloseFd(stdoutRead);
        CloseFd(lifeWrite);
        CloseFd(clearRead);
        if (!piped) {
            result.strProblem = StartProblem(spawnError, "the tool's pipes could not be made");
        } else if (spawnError == ENOENT || spawnError == EACCES || spawnError == ENOEXEC) {
            const std::string& guard = platform::GuardProgram();
            result.strProblem = guard.empty()
                                    ? std::string("the tool guard tomewright-guard is not beside the program")
                                    : "the tool guard " + guard + " could not be started: " + std::strerror(spawnError);
        } else {
            result.strProblem = StartProblem(spawnError, "the tool guard could not be started");
        }
        return result;
    }

    bool pipeOpen = stdoutRead >= 0;
    if (pipeOpen) fcntl(stdoutRead, F_SETFL, fcntl(stdoutRead, F_GETFL) | O_NONBLOCK);
    fcntl(clearRead, F_SETFL, fcntl(clearRead, F_GETFL) | O_NONBLOCK);
    int exitFd = platform::OpenExitNotifier(child);

    result.end = ToolEnd::Stopped;
    try {
        while (keepRunning()) {
            Clock::time_point now = Clock::now();
            if (limits.nWallClockMs > 0 && now >= deadline) {
                result.end = ToolEnd::TimedOut;
                break;
            }
            int waitMs = exitFd >= 0 ? TOOL_POLL_MS : kExitCheckMs;
            if (limits.nWallClockMs > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
                if (left < waitMs) waitMs = static_cast<int>(left);
            }
            pollfd fds[2];
            nfds_t count = 0;
            if (pipeOpen) fds[count++] = {stdoutRead, POLLIN, 0};
            if (exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
            poll(fds, count, waitMs);
            if (pipeOpen) pipeOpen = PumpToolOutput(stdoutRead, sink, kChunksPerPass);
            platform::ChildStatus status = platform::ChildState(child);
            if (status != platform::ChildStatus::Running) {
                result.end = ToolEnd::Ended;
                if (status == platform::ChildStatus::Exited) result.nExitStatus = platform::ExitStatus(child);
                if (platform::IsGuardFailure(result.nExitStatus)) {
                    result.end = ToolEnd::NotStarted;
                    result.strProblem = GuardProblem(result.nExitStatus);
                }
                break;
            }
        }
        if (result.end == ToolEnd::Ended || result.end == ToolEnd::NotStarted) {
            // Whatever the tool left running in its group goes with it (there is nothing to
            // wait for when the guard saw everything below it gone); then take the rest of
            // the output, which no live writer can add to any more.
            platform::ReapProcessGroup(child, platform::GuardLeftNothing(clearRead));
            child = -1;
            if (pipeOpen) PumpToolOutput(stdoutRead, sink, kChunksPerPass);
        }
    } catch (...) {
        // An output hook that throws must not leave the tool running or the pipe open.
        platform::EndProcessGroup(child, TOOL_STOP_GRACE_MS);
        CloseFd(exitFd);
        CloseFd(stdoutRead);
        CloseFd(lifeWrite);
        CloseFd(clearRead);
        throw;
    }
    if (child > 0) {
        // Stopped or out of time: end the tool and everything it started before the
        // caller cleans up.
        platform::EndProcessGroup(child, TOOL_STOP_GRACE_MS);
    }

    CloseFd(exitFd);
    CloseFd(stdoutRead);
    CloseFd(lifeWrite);
    CloseFd(clearRead);
    return result;
}
