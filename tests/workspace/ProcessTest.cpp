// Child processes: a child that someone else has reaped is gone for good, and its old
// process group number - which may name other processes by then - is never signalled.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/Process.h"
#include "tests/engine/TempDir.h"

extern char** environ;

namespace {

// The process group of pid as /proc shows it; -1 when it is gone.
long GroupOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t commEnd = text.rfind(')');
    if (commEnd == std::string::npos)
        return -1;
    char state = 0;
    long parent = 0, group = -1;
    return std::sscanf(text.c_str() + commEnd + 1, " %c %ld %ld", &state, &parent, &group) == 3 ? group : -1;
}

// Writes text as a script at path and starts it with a fresh life pipe, whose write end
// (the program's) is returned in lifeWrite; the child's pid, or -1.
pid_t SpawnScript(const std::string& path, const std::string& text, int& lifeWrite)
{
    std::ofstream(path) << text;
    int lifeRead = -1;
    if (!platform::MakePipe(lifeRead, lifeWrite))
        return -1;
    pid_t child = platform::SpawnShellScript(path, -1, -1, lifeRead);
    ::close(lifeRead);
    return child;
}

bool StillRuns(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

TEST(ChildProcess, ChildReapedBySomeoneElseIsGoneAndItsOldGroupIsLeftAlone)
{
    TempDir temp;
    int lifeWrite = -1;
    pid_t child = SpawnScript(temp / "short.sh", "sleep 0.3\n", lifeWrite);
    ASSERT_GT(child, 0);
    for (int i = 0; i < 200 && GroupOf(child) != child; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

TEST(ChildProcess, StatesOfAnOwnChild)
{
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
TEST(ChildProcess, ScriptStartsCleanWhateverTheProgramHolds)
{
    TempDir temp;
    const std::string report = temp / "report.txt";
    int null = ::open("/dev/null", O_RDONLY);
    int leaked = ::fcntl(null, F_DUPFD, 40);  // not close-on-exec
    ::close(null);
    ASSERT_GE(leaked, 40);
    struct sigaction ignore {}, beforeTerm {}, beforeUsr1 {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &beforeTerm);
    ::sigaction(SIGUSR1, &ignore, &beforeUsr1);

    int lifeWrite = -1;
    pid_t child = SpawnScript(temp / "report.sh",
                              "ls /proc/$$/fd > '" + report + "'\n"
                              "grep '^SigIgn' /proc/$$/status >> '" + report + "'\n",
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

}  // namespace
