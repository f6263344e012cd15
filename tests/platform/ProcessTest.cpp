// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes: a child that someone else has reaped is gone for good, and its old
// process group number - which may name other processes by then - is never signalled;
// nothing a script starts outlives its run, even in a session of its own; the guard says
// why it could not start a script.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/GuardStatus.h"
#include "platform/Process.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

// The process group of pid as /proc shows it; -1 when it is gone.
long GroupOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t commEnd = text.rfind(')');
    if (commEnd == std::string::npos) return -1;
    char state = 0;
    long parent = 0, group = -1;
    return std::sscanf(text.c_str() + commEnd + 1, " %c %ld %ld", &state, &parent, &group) == 3 ? group : -1;
}

// Writes text as a script at path and starts it with a fresh life pipe, whose write end
// (the program's) is returned in lifeWrite; the child's pid, or -1.
pid_t SpawnScript(const std::string& path, const std::string& text, int& lifeWrite) {
    std::ofstream(path) << text;
    int lifeRead = -1;
    if (!platform::MakePipe(lifeRead, lifeWrite)) return -1;
    pid_t child = platform::SpawnShellScript(path, -1, -1, lifeRead);
    ::close(lifeRead);
    return child;
}

bool StillRuns(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Whether a process that is not our child still runs (a zombie does not).
bool Runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t commEnd = text.rfind(')');
    return commEnd != std::string::npos && commEnd + 2 < text.size() && text[commEnd + 2] != 'Z' &&
           text[commEnd + 2] != 'X';
}

// The number a script wrote to path, once it is there; -1 when it never comes.
pid_t ReadPid(const std::string& path) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(path);
        pid_t pid = -1;
        if (in >> pid) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The guard program run directly with argv, descriptor 3 open unless told otherwise and,
// with maxFds, only one of that many descriptors free; its exit status.
int RunGuard(std::vector<std::string> args, bool lifePipe, rlim_t maxFds = 0) {
    int lifeRead = -1, lifeWrite = -1;
    if (!platform::MakePipe(lifeRead, lifeWrite)) return -1;
    args.insert(args.begin(), platform::GuardProgram());
    pid_t pid = ::fork();
    if (pid == 0) {
        if (lifePipe && lifeRead == 3)
            ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would leave it close-on-exec
        else if (lifePipe)
            ::dup2(lifeRead, 3);
        else
            ::close(3);
        if (maxFds > 0) {
            // All descriptors taken but one, which the loader needs for the libraries.
            if (lifeRead != 3) ::close(lifeRead);
            ::close(lifeWrite);
            const rlimit fds{maxFds, maxFds};
            ::setrlimit(RLIMIT_NOFILE, &fds);
            int last = -1;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) last = fd;
            ::close(last);
        }
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(lifeRead);
    ::close(lifeWrite);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ChildProcess, ChildReapedBySomeoneElseIsGoneAndItsOldGroupIsLeftAlone) {
    TempDir temp;
    int lifeWrite = -1;
    pid_t child = SpawnScript(temp / "short.sh", "sleep 0.3\n", lifeWrite);
    ASSERT_GT(child, 0);
    for (int i = 0; i < 200 && GroupOf(child) != child; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(child, GroupOf(child));

    // Another program's process joins that group number and outlives the child.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, child);
    pid_t other = -1;
    char sleepPath[] = "/bin/sleep", seconds[] = "30";
    char* argv[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(0, posix_spawn(&other, sleepPath, nullptr, &attr, argv, environ));
    posix_spawnattr_destroy(&attr);

    // Someone else reaps the child (a front end's own waitpid, a SIGCHLD handler).
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_EQ(platform::ChildStatus::Gone, platform::ChildState(child));

    // Neither way of ending the child's group may touch the other program's process.
    platform::ReapProcessGroup(child);
    platform::EndProcessGroup(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(StillRuns(other)) << "the other program's process was killed";

    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ::close(lifeWrite);
}

TEST(ChildProcess, StatesOfAnOwnChild) {
    TempDir temp;
    int lifeWrite = -1;
    pid_t child = SpawnScript(temp / "exit.sh", "sleep 0.2; exit 7\n", lifeWrite);
    ASSERT_GT(child, 0);
    EXPECT_EQ(platform::ChildStatus::Running, platform::ChildState(child));
    while (platform::ChildState(child) == platform::ChildStatus::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::ChildStatus::Exited, platform::ChildState(child));
    EXPECT_EQ(7, platform::ExitStatus(child));
    platform::ReapProcessGroup(child);
    EXPECT_EQ(platform::ChildStatus::Gone, platform::ChildState(child));
    ::close(lifeWrite);
}

// What the script starts with does not depend on what the program has open, ignores or
// blocks: only the three standard descriptors and default signals.
TEST(ChildProcess, ScriptStartsCleanWhateverTheProgramHolds) {
    TempDir temp;
    const std::string report = temp / "report.txt";
    int null = ::open("/dev/null", O_RDONLY);
    int leaked = ::fcntl(null, F_DUPFD, 40);  // not close-on-exec
    ::close(null);
    ASSERT_GE(leaked, 40);
    struct sigaction ignore {
    }, beforeTerm{}, beforeUsr1{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &beforeTerm);
    ::sigaction(SIGUSR1, &ignore, &beforeUsr1);

    int lifeWrite = -1;
    pid_t child = SpawnScript(temp / "report.sh",
                              "ls /proc/$$/fd > '" + report +
                                  "'\n"
                                  "grep '^SigIgn' /proc/$$/status >> '" +
                                  report + "'\n",
                              lifeWrite);
    ::sigaction(SIGTERM, &beforeTerm, nullptr);
    ::sigaction(SIGUSR1, &beforeUsr1, nullptr);
    ::close(leaked);
    ASSERT_GT(child, 0);
    while (platform::ChildState(child) == platform::ChildStatus::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(0, platform::ExitStatus(child));
    platform::ReapProcessGroup(child);
    ::close(lifeWrite);

    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The shell itself opens the script on a descriptor of its own; ls adds one for /proc.
    EXPECT_EQ(std::string::npos, ("\n" + text).find("\n" + std::to_string(leaked) + "\n")) << text;
    // Only the shell's own choices may be ignored (none of these).
    const size_t ign = text.find("SigIgn:\t");
    ASSERT_NE(std::string::npos, ign) << text;
    const unsigned long long ignored = std::stoull(text.substr(ign + 8, 16), nullptr, 16);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        EXPECT_EQ(0u, ignored & (1ull << (sig - 1))) << "signal " << sig << " ignored: " << text;
}

// A script whose child leaves its process group and session (setsid) for a minute: the
// child ends with the script's run, however the run ends.
enum class RunEnd { ScriptEnds, Stopped, ProgramDies };

class EscapingChild : public ::testing::TestWithParam<RunEnd> {};

TEST_P(EscapingChild, EndsWithTheRun) {
    TempDir temp;
    const std::string pidFile = temp / "escaped";
    const bool scriptEnds = GetParam() == RunEnd::ScriptEnds;
    int lifeWrite = -1;
    pid_t child =
        SpawnScript(temp / "escape.sh",
                    "setsid sleep 60 &\necho $! > '" + pidFile + "'\n" + (scriptEnds ? "" : "sleep 60\n"), lifeWrite);
    ASSERT_GT(child, 0);
    const pid_t escaped = ReadPid(pidFile);
    ASSERT_GT(escaped, 0);
    switch (GetParam()) {
    case RunEnd::ScriptEnds:
        while (platform::ChildState(child) == platform::ChildStatus::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Gone by the time the guard has ended, before anything is reaped.
        EXPECT_FALSE(Runs(escaped)) << "the setsid child outlived the script";
        EXPECT_EQ(0, platform::ExitStatus(child));
        platform::ReapProcessGroup(child);
        break;
    case RunEnd::Stopped:
        platform::EndProcessGroup(child, 200);
        EXPECT_FALSE(Runs(escaped)) << "the setsid child outlived the stop";
        break;
    case RunEnd::ProgramDies:
        ::close(lifeWrite);
        lifeWrite = -1;
        for (int i = 0; i < 200 && Runs(escaped); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Runs(escaped)) << "the setsid child outlived the program";
        platform::ReapProcessGroup(child);
        break;
    }
    if (Runs(escaped)) ::kill(escaped, SIGKILL);
    if (lifeWrite >= 0) ::close(lifeWrite);
}

INSTANTIATE_TEST_SUITE_P(Ends, EscapingChild,
                         ::testing::Values(RunEnd::ScriptEnds, RunEnd::Stopped, RunEnd::ProgramDies));

// A stop gives every process of the script its grace: one that cleans up on SIGTERM can.
TEST(ChildProcess, StopLetsEveryProcessCleanUp) {
    TempDir temp;
    const std::string pidFile = temp / "escaped", done = temp / "cleaned";
    int lifeWrite = -1;
    pid_t child = SpawnScript(temp / "clean.sh",
                              "setsid sh -c 'trap \"sleep 0.2; echo > " + done +
                                  "; exit 0\" TERM; "
                                  "sleep 60 & wait' &\necho $! > '" +
                                  pidFile + "'\nsleep 60\n",
                              lifeWrite);
    ASSERT_GT(child, 0);
    const pid_t escaped = ReadPid(pidFile);
    ASSERT_GT(escaped, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its trap is set
    platform::EndProcessGroup(child, 1000);
    EXPECT_FALSE(Runs(escaped));
    EXPECT_TRUE(std::ifstream(done).good()) << "the process was killed before its grace ran out";
    ::close(lifeWrite);
}

// Each process of a script may map no more than its limit, shared memory included.
TEST(ChildProcess, MemoryLimitBoundsEachProcessAddressSpace) {
    TempDir temp;
    const std::string report = temp / "limit";
    int lifeRead = -1, lifeWrite = -1;
    ASSERT_TRUE(platform::MakePipe(lifeRead, lifeWrite));
    std::ofstream(temp / "limit.sh") << "ulimit -v > '" << report << "'\n";
    pid_t child = platform::SpawnShellScript(temp / "limit.sh", -1, -1, lifeRead, {0, 256ull << 20, 1000});
    ::close(lifeRead);
    ASSERT_GT(child, 0);
    while (platform::ChildState(child) == platform::ChildStatus::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::ReapProcessGroup(child);
    ::close(lifeWrite);
    std::ifstream in(report);
    long kilobytes = 0;
    EXPECT_TRUE(in >> kilobytes);
    EXPECT_EQ(256 * 1024, kilobytes);
}

// The guard's own failures have statuses of their own, none a script's.
TEST(Guard, SaysWhyItCouldNotStartTheScript) {
    EXPECT_EQ(platform::GUARD_MISUSED, RunGuard({"1000", "0", "0", "/bin/true"}, false)) << "no life pipe";
    EXPECT_EQ(platform::GUARD_MISUSED, RunGuard({"1000", "0", "lots", "/bin/true"}, true)) << "not a number";
    EXPECT_EQ(platform::GUARD_NO_SHELL, RunGuard({"1000", "0", "0", "/nonexistent/sh"}, true));
    // One descriptor is all it has left: not enough for watching its child.
    EXPECT_EQ(platform::GUARD_NO_DESCRIPTOR, RunGuard({"1000", "0", "0", "/bin/true"}, true, 32));
    EXPECT_EQ(0, RunGuard({"1000", "0", "0", "/bin/true"}, true));
    EXPECT_EQ(3, RunGuard({"1000", "0", "0", "/bin/sh", "-c", "exit 3"}, true));
}

// Started with a clear pipe, the guard says it left nothing once it has killed and reaped
// everything below it, and its script never holds that pipe; ended by the program's death,
// it says nothing.
TEST(Guard, SaysItLeftNothingOnlyAfterAnEndWithNothingBelowIt) {
    for (bool programDies : {false, true}) {
        SCOPED_TRACE(programDies ? "the program dies" : "the script ends");
        TempDir temp;
        const std::string pidFile = temp / "escaped", fds = temp / "fds";
        std::ofstream(temp / "run.sh") << "setsid sleep 60 &\necho $! > '" + pidFile + "'\nls /proc/$$/fd > '" + fds +
                                              "'\n" + (programDies ? "sleep 60\n" : "");
        int lifeRead = -1, lifeWrite = -1, clearRead = -1, clearWrite = -1;
        ASSERT_TRUE(platform::MakePipe(lifeRead, lifeWrite));
        ASSERT_TRUE(platform::MakePipe(clearRead, clearWrite));
        pid_t child = platform::SpawnShellScript(temp / "run.sh", -1, -1, lifeRead, {}, clearWrite);
        ::close(lifeRead);
        ::close(clearWrite);
        ASSERT_GT(child, 0);
        const pid_t escaped = ReadPid(pidFile);
        ASSERT_GT(escaped, 0);
        if (programDies) {
            ::close(lifeWrite);
            lifeWrite = -1;
        }
        while (platform::ChildState(child) == platform::ChildStatus::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Runs(escaped));
        EXPECT_EQ(!programDies, platform::GuardLeftNothing(clearRead));
        EXPECT_FALSE(platform::GuardLeftNothing(clearRead)) << "said once";
        platform::ReapProcessGroup(child, !programDies);
        EXPECT_FALSE(platform::ProcessGroupAlive(child));
        std::ifstream in(fds);
        std::string listed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, ("\n" + listed).find("\n2\n")) << listed;
        EXPECT_EQ(std::string::npos, ("\n" + listed).find("\n4\n")) << "the script holds the clear pipe: " << listed;
        if (Runs(escaped)) ::kill(escaped, SIGKILL);
        if (lifeWrite >= 0) ::close(lifeWrite);
        ::close(clearRead);
    }
}

}  // namespace
