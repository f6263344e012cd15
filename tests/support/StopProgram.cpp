// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/StopProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// Runs a child program with its output captured in a temporary file, polls a caller's condition,
// then ends the child with SIGTERM and reports what it wrote and how it exited. The folder check
// can serve as that condition, since a folder that does not exist yet gives false instead of an
// exception.
extern char** environ;

namespace stoptest {

StoppedRun RunAndStop(const std::vector<std::string>& argv, const std::function<bool()>& reached, int waitSeconds) {
    StoppedRun result;
    char outputPath[] = "/tmp/stop-output.XXXXXX";
    const int output = mkstemp(outputPath);
    if (output < 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    // Both streams are duplicates of one descriptor and share its file offset, so their output is
    // appended in turn instead of overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output);
    if (spawned == 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        bool ended = false;
        // The condition is tested before the child's status, so a point already reached counts
        // even if the child has ended by then.
        while (std::chrono::steady_clock::now() < deadline && !(result.reached = reached())) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A child reaped in the loop must not be signalled or waited for again, since its pid may
        // already belong to another process.
        if (!ended) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
        }
        // A child killed by the signal itself has no exit status, so exitCode keeps its -1.
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    std::ifstream in(outputPath, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(outputPath);
    return result;
}

bool HasEntryStartingWith(const std::string& folder, const std::string& prefix) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace stoptest
