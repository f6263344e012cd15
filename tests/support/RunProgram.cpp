// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

// Starts a program with fork and exec, collects its two output streams through pipes until both
// close or the time limit passes, then reaps it and records its exit status. RunMeasured puts the
// time tool in front of the same call and reads the figures back from a file. Early failures
// return the default result, whose exit code is -1.
extern char** environ;

namespace testsupport {

RunResult RunProgram(const std::vector<std::string>& argv, int timeLimitSeconds,
                     const std::vector<std::string>& extraEnv) {
    RunResult result;
    if (argv.empty()) return result;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    // The argument and environment arrays are built before the fork, so the child need not
    // allocate memory; they point into these strings, which must stay unchanged until then.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // The child leads its own group, so the later kill of -pid also reaches processes it
        // started.
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execvpe(args[0], args.data(), envp.data());
        // A failed exec thus shows up as exit code 127.
        _exit(127);
    }
    // While the parent held these write ends, its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 500))) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                // Order is by arrival in chunks; when both streams are ready in one round,
                // standard output goes first.
                result.output.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal keeps -1.
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

RunResult RunMeasured(const std::vector<std::string>& argv, const std::string& tempFile) {
    std::vector<std::string> timed = {"/usr/bin/time", "-q", "-f", "%M %e", "-o", tempFile};
    timed.insert(timed.end(), argv.begin(), argv.end());
    RunResult result = RunProgram(timed);
    std::ifstream figures(tempFile);
    // A file holding "5120 0.25" gives 5120 KB and a quarter of a second.
    figures >> result.peakKb >> result.seconds;
    return result;
}

}  // namespace testsupport
