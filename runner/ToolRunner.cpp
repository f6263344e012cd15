// The tool runner on Linux: script, pipes, child process group, polling and cleanup.
#include "runner/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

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

// The folder that MakeScratchName reserved for a script's name.
std::string ReservedFolderOf(const std::string& script) {
    return script.substr(0, script.size() - (sizeof kScriptSuffix - 1));
}

void RemoveScript(const std::string& script) {
    if (script.empty()) return;
    unlink(script.c_str());  // normally gone already: the script removes itself
    rmdir(ReservedFolderOf(script).c_str());
}

}  // namespace

std::string WriteToolScript(const std::string& command) {
    std::string reserved = MakeScratchName("tomewright");
    if (reserved.empty()) return {};
    std::string script = reserved + kScriptSuffix;
    int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        rmdir(reserved.c_str());
        return {};
    }
    std::string text = "export LC_ALL=C.UTF-8\n\n" + command + "\n\nrm -f " + QuoteForShell(script);
    bool written = WriteAll(fd, text);
    if (close(fd) != 0) written = false;
    if (!written) {
        RemoveScript(script);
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

bool RunToolCommand(const std::string& command, const KeepRunning& keepRunning, const ToolOutputSink& sink) {
    std::string script = WriteToolScript(command);
    if (script.empty()) {
        platform::Trace("CreateProcess");
        return false;
    }

    int stdinRead = -1, stdinWrite = -1, stdoutRead = -1, stdoutWrite = -1;
    if (!platform::MakePipe(stdoutRead, stdoutWrite)) platform::Trace("StdoutRd CreatePipe");
    if (!platform::MakePipe(stdinRead, stdinWrite)) platform::Trace("Stdin CreatePipe");
    // Nothing is ever written to the child: closing our end now gives it an empty input.
    CloseFd(stdinWrite);

    pid_t child = platform::SpawnShellScript(script, stdinRead, stdoutWrite);
    // The child holds its own copies; ours would keep the pipe from ever reporting its end.
    CloseFd(stdinRead);
    CloseFd(stdoutWrite);
    if (child < 0) {
        platform::Trace("CreateProcess");
        CloseFd(stdoutRead);
        RemoveScript(script);
        return false;
    }

    bool pipeOpen = stdoutRead >= 0;
    if (pipeOpen) fcntl(stdoutRead, F_SETFL, fcntl(stdoutRead, F_GETFL) | O_NONBLOCK);
    int exitFd = platform::OpenExitNotifier(child);

    bool ended = false;
    try {
        while (keepRunning()) {
            pollfd fds[2];
            nfds_t count = 0;
            if (pipeOpen) fds[count++] = {stdoutRead, POLLIN, 0};
            if (exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
            poll(fds, count, exitFd >= 0 ? TOOL_POLL_MS : kExitCheckMs);
            if (pipeOpen) pipeOpen = PumpToolOutput(stdoutRead, sink, kChunksPerPass);
            if (platform::HasExited(child)) {
                ended = true;
                break;
            }
        }
        if (ended) {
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
        RemoveScript(script);
        throw;
    }
    if (!ended) {
        // Stopped: end the tool and everything it started before the caller cleans up.
        platform::EndProcessGroup(child, TOOL_STOP_GRACE_MS);
    }

    CloseFd(exitFd);
    CloseFd(stdoutRead);
    RemoveScript(script);
    return keepRunning();
}
