// The tool runner on Linux: script, pipes, child process group, polling and cleanup.
#include "runner/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pathutil/PathHelpers.h"
#include "workspace/ScratchReservation.h"
#include "workspace/Workspace.h"
#include "platform/Platform.h"
#include "platform/Process.h"

namespace {

const char kScriptSuffix[] = ".sh";
// Poll interval when the system offers no descriptor for the child's end: the end of a
// quiet tool is then only seen by asking, so ask more often than the stop check needs.
const int kExitCheckMs = 50;
// Output read per pass of the poll loop, and after the tool has ended.
const int kChunksPerPass = 64;

// The text between double quotes for /bin/sh: $ ` " and \ lose their meaning.
std::string QuoteForShell(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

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

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

std::string WriteToolScript(const std::string& command, ScratchReservation& folder) {
    if (!folder.Reserve("tomewright")) return {};
    std::string script = folder.Path() + "/" + GetFileNamePart(folder.Path()) + kScriptSuffix;
    int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    // The last line keeps the command's exit status as the script's own.
    std::string text = "export LC_ALL=C.UTF-8\n\n" + command + "\n\nstatus=$?; rm -f " + QuoteForShell(script) +
                       "; exit $status";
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

ToolRunResult RunToolCommand(const std::string& command, const KeepRunning& keepRunning,
                             const ToolOutputSink& sink, const ToolLimits& limits) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.nWallClockMs);
    ToolRunResult result;
    ScratchReservation folder;
    std::string script = WriteToolScript(command, folder);
    if (script.empty()) {
        result.strProblem = SystemReason(errno);
        return result;
    }

    int stdinRead = -1, stdinWrite = -1, stdoutRead = -1, stdoutWrite = -1, lifeRead = -1, lifeWrite = -1;
    bool piped = platform::MakePipe(stdoutRead, stdoutWrite) && platform::MakePipe(stdinRead, stdinWrite) &&
                 platform::MakePipe(lifeRead, lifeWrite);
    int pipeError = errno;
    // Nothing is ever written to the child: closing our end now gives it an empty input.
    CloseFd(stdinWrite);

    pid_t child = piped ? platform::SpawnShellScript(script, stdinRead, stdoutWrite, lifeRead,
                                                     {limits.nMemoryBytes})
                        : -1;
    int spawnError = piped ? errno : pipeError;
    // The child holds its own copies; ours would keep the pipes from ever reporting their
    // ends. lifeWrite stays open for as long as the tool may run: the guard ends the tool
    // when it closes, and the system closes it when this program dies.
    CloseFd(stdinRead);
    CloseFd(stdoutWrite);
    CloseFd(lifeRead);
    if (child < 0) {
        CloseFd(stdoutRead);
        CloseFd(lifeWrite);
        result.strProblem = SystemReason(spawnError);
        return result;
    }

    bool pipeOpen = stdoutRead >= 0;
    if (pipeOpen) fcntl(stdoutRead, F_SETFL, fcntl(stdoutRead, F_GETFL) | O_NONBLOCK);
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
                break;
            }
        }
        if (result.end == ToolEnd::Ended) {
            // Whatever the tool left running in its group goes with it; then take the
            // rest of the output, which no live writer can add to any more.
            platform::ReapProcessGroup(child);
            child = -1;
            if (pipeOpen) PumpToolOutput(stdoutRead, sink, kChunksPerPass);
        }
    } catch (...) {
        // An output hook that throws must not leave the tool running or the pipe open.
        platform::EndProcessGroup(child, 0);
        CloseFd(exitFd);
        CloseFd(stdoutRead);
        CloseFd(lifeWrite);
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
    return result;
}
