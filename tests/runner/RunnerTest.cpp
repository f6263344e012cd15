// SPDX-License-Identifier: GPL-3.0-or-later
// The tool runner: output forwarding, stopping, cleanup of scripts, descriptors and
// processes, each with the program's standard output open, closed and sent to /dev/null.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "engine/TomewrightEng.h"
#include "runner/ToolRunner.h"
#include "workspace/ScratchReservation.h"
#include "platform/Process.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// An engine whose one job runs one command through the tool runner.
class RunnerEngine : public TomewrightEng {
public:
    explicit RunnerEngine(std::string command) : m_command(std::move(command)) {}
    ~RunnerEngine() override { WaitForWorker(); }
    const char* GetSourceExtensions() const override { return ""; }
    const char* GetTargetExtension() const override { return "out"; }
    bool Convert(const std::string&, const std::string&) override {
        try {
            m_bResult = RunTool(m_command);
        } catch (const std::runtime_error&) {
            m_bThrew = true;
        }
        m_returnedAt = Clock::now();
        return m_bResult;
    }
    void OnToolOutput(const char* text) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bThrowFromHook) {
            m_output = text;
            throw std::runtime_error("hook failed");
        }
        size_t length = std::strlen(text);
        m_nLongestChunk = std::max(m_nLongestChunk, length);
        m_output.append(text, length);
    }
    std::string Output() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_output;
    }

    std::string m_command;
    std::atomic<bool> m_bResult{false};
    Clock::time_point m_returnedAt;
    size_t m_nLongestChunk = 0;
    bool m_bThrowFromHook = false;
    std::atomic<bool> m_bThrew{false};

private:
    std::mutex m_lock;
    std::string m_output;
};

enum class StdoutMode { Open, Closed, DevNull };

std::string ModeName(const testing::TestParamInfo<StdoutMode>& info) {
    switch (info.param) {
    case StdoutMode::Open: return "StdoutOpen";
    case StdoutMode::Closed: return "StdoutClosed";
    default: return "StdoutDevNull";
    }
}

// Every test runs with XDG_DATA_HOME in a fresh folder and standard output as the
// parameter says; the scratch folder must be empty and the descriptors as before after
// each run.
class RunnerTest : public testing::TestWithParam<StdoutMode> {
protected:
    void SetUp() override {
        m_env.emplace("XDG_DATA_HOME", m_data.Path());
        std::fflush(stdout);
        m_savedStdout = dup(1);
        if (GetParam() == StdoutMode::Closed) {
            close(1);
        } else if (GetParam() == StdoutMode::DevNull) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(null);
        }
    }
    void TearDown() override {
        dup2(m_savedStdout, 1);
        close(m_savedStdout);
    }

    // Runs the engine's one job to its end; fails the test when descriptors change.
    void RunToEnd(RunnerEngine& engine) {
        std::set<int> before = OpenDescriptors();
        engine.AddItem(m_data / "job.src");
        engine.SetOutputFolder(m_data.Path());
        ASSERT_TRUE(engine.Start());
        engine.WaitForWorker();
        EXPECT_EQ(before, OpenDescriptors());
    }
    std::string ScratchFolder() const { return m_data / "Tomewright"; }

    TempDir m_data{"tw-runner"};
    std::optional<EnvGuard> m_env;
    int m_savedStdout = -1;
};

struct OutputCase {
    const char* name;
    std::string command;
    std::string expected;  // the whole output, in order
};

std::string Sequence(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) text += std::to_string(i) + "\n";
    return text;
}

TEST_P(RunnerTest, ForwardsAllOutputInOrderAndCleansUp) {
    const OutputCase cases[] = {
        {"ends at once, silent", "true", ""},
        {"ends at once, writes", "printf 'hello\\n'", "hello\n"},
        {"standard error captured", "echo oops >&2", "oops\n"},
        {"empty standard input", "cat; echo done", "done\n"},
        {"UTF-8 locale", "echo \"$LC_ALL\"", "C.UTF-8\n"},
        {"chatty: megabytes in order", "seq 1 400000", Sequence(400000)},
        {"only the standard descriptors reach the tool", "ls /proc/self/fd", "0\n1\n2\n3\n"},
    };
    // A descriptor of the program that is not close-on-exec must not reach the tool either.
    int leaky = open("/dev/null", O_RDONLY);
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerEngine engine(c.command);
        RunToEnd(engine);
        EXPECT_TRUE(engine.m_bResult);
        std::string output = engine.Output();
        EXPECT_EQ(c.expected.size(), output.size());
        EXPECT_TRUE(output == c.expected) << output.substr(0, 200);
        EXPECT_LE(engine.m_nLongestChunk, static_cast<size_t>(TOOL_OUTPUT_CHUNK));
        EXPECT_TRUE(ListFolder(ScratchFolder()).empty());
    }
    close(leaky);
}

TEST_P(RunnerTest, MissingToolIsReportedByTheShellAndRunToolIsTrue) {
    RunnerEngine engine("\"/nonexistent/tw-tool\" \"in\" \"out\"");
    RunToEnd(engine);
    EXPECT_TRUE(engine.m_bResult);
    EXPECT_NE(engine.Output().find("not found"), std::string::npos) << engine.Output();
    EXPECT_TRUE(ListFolder(ScratchFolder()).empty());
}

// A silent tool that would run for a minute, with a child of its own; the stubborn one
// ignores SIGTERM and has to be killed.
TEST_P(RunnerTest, StopEndsASilentToolAndEverythingItStarted) {
    for (bool stubborn : {false, true}) {
        SCOPED_TRACE(stubborn ? "ignores SIGTERM" : "ends on SIGTERM");
        std::string pidFile = m_data / (stubborn ? "group-stubborn" : "group");
        RunnerEngine engine(std::string(stubborn ? "trap '' TERM; " : "") +
                            "sleep 60 & read -r _ _ _ _ group _ < /proc/$$/stat; echo \"$group\" > '" + pidFile +
                            ".part' && mv '" + pidFile + ".part' '" + pidFile + "'; wait");

        std::set<int> before = OpenDescriptors();
        engine.AddItem(m_data / "job.src");
        engine.SetOutputFolder(m_data.Path());
        ASSERT_TRUE(engine.Start());
        ASSERT_TRUE(WaitForFile(pidFile, 10000));
        pid_t group = std::stoi(ReadFile(pidFile));
        ASSERT_TRUE(platform::ProcessGroupAlive(group));

        Clock::time_point stoppedAt = Clock::now();
        engine.Stop();
        engine.WaitForWorker();
        double seconds = std::chrono::duration<double>(engine.m_returnedAt - stoppedAt).count();
        // One poll (0.5 s) plus the SIGTERM grace (1 s) for the stubborn tool; a tool
        // left running would take a minute.
        EXPECT_LT(seconds, stubborn ? 3.0 : 2.0);
        EXPECT_FALSE(engine.m_bResult);
        EXPECT_FALSE(platform::ProcessGroupAlive(group)) << "process group " << group << " still runs";
        EXPECT_EQ(before, OpenDescriptors());
        EXPECT_TRUE(ListFolder(ScratchFolder()).empty());
        std::error_code ec;
        std::filesystem::remove(pidFile, ec);
    }
}

// An output hook that throws: the exception reaches the caller, and the tool, its pipe and
// its script are gone all the same.
TEST_P(RunnerTest, ThrowingOutputHookLeavesNothingRunning) {
    RunnerEngine engine("read -r _ _ _ _ group _ < /proc/$$/stat; echo \"$group\"; sleep 60");
    engine.m_bThrowFromHook = true;
    RunToEnd(engine);
    EXPECT_TRUE(engine.m_bThrew);
    pid_t group = std::atoi(engine.Output().c_str());
    ASSERT_GT(group, 1);
    EXPECT_FALSE(platform::ProcessGroupAlive(group));
    EXPECT_TRUE(ListFolder(ScratchFolder()).empty());
}

INSTANTIATE_TEST_SUITE_P(Stdout, RunnerTest, testing::Values(StdoutMode::Open, StdoutMode::Closed, StdoutMode::DevNull),
                         ModeName);

// Scratch folders whose paths hold characters that the shell would otherwise act on.
TEST(ToolScript, PathsWithSpacesAndShellCharactersWork) {
    for (const char* folder : {"with space", "dollar $HOME and `tick`", "quote \" and back\\slash", "caf\xc3\xa9"}) {
        SCOPED_TRACE(folder);
        TempDir root("tw-script");
        std::string data = root / folder;
        std::filesystem::create_directories(data);
        EnvGuard env("XDG_DATA_HOME", data);
        RunnerEngine engine("echo ok");
        engine.AddItem(root / "job.src");
        engine.SetOutputFolder(root.Path());
        ASSERT_TRUE(engine.Start());
        engine.WaitForWorker();
        EXPECT_TRUE(engine.m_bResult);
        EXPECT_EQ("ok\n", engine.Output());
        EXPECT_TRUE(ListFolder(data + "/Tomewright").empty());
    }
}

// Run by the shell, the script runs the command with its output and exit status, in the
// UTF-8 locale, and removes itself.
TEST(ToolScript, RunsTheCommandAndRemovesItself) {
    TempDir root("tw-script");
    std::string data = root / "a b $HOME";
    std::filesystem::create_directories(data);
    EnvGuard env("XDG_DATA_HOME", data);

    ScratchReservation folder;
    std::string script = WriteToolScript("printf '%s|' \"$LC_ALL\" \"x y\"; (exit 3)", folder);
    ASSERT_FALSE(script.empty());
    // Inside its own reserved folder, named after it.
    std::string reserved = folder.Path();
    EXPECT_EQ(data + "/Tomewright/tomewright", reserved.substr(0, data.size() + 22));
    EXPECT_EQ(reserved + "/" + reserved.substr(reserved.rfind('/') + 1) + ".sh", script);

    std::string output = root / "output";
    std::string run = "/bin/sh '" + script + "' > '" + output + "'";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(3, WEXITSTATUS(status));
    EXPECT_EQ("C.UTF-8|x y|", ReadFile(output));
    EXPECT_FALSE(std::filesystem::exists(script));
    // The folder that reserved the name is left for the runner to remove.
    EXPECT_TRUE(std::filesystem::is_directory(reserved));
    folder.Release();
    EXPECT_FALSE(std::filesystem::exists(reserved));
}

TEST(ToolScript, RunToolIsFalseWhenNoScriptCanBeWritten) {
    TempDir root("tw-script");
    WriteFile(root / "not-a-folder", "x");  // the scratch folder cannot be made under a file
    EnvGuard env("XDG_DATA_HOME", root / "not-a-folder");
    RunnerEngine engine("echo never");
    engine.AddItem(root / "job.src");
    engine.SetOutputFolder(root.Path());
    ASSERT_TRUE(engine.Start());
    engine.WaitForWorker();
    EXPECT_FALSE(engine.m_bResult);
    EXPECT_EQ("", engine.Output());
}

}  // namespace

namespace {

// Limits and ends of one run through RunToolCommand itself, without an engine.
class ToolLimitsTest : public testing::Test {
protected:
    ToolRunResult Run(const std::string& command, const ToolLimits& limits) {
        return RunToolCommand(
            command, [] { return true; }, [this](const char* text) { m_output += text; }, limits);
    }
    std::string Scratch() const { return m_data / "Tomewright"; }

    TempDir m_data{"tw-limits"};
    EnvGuard m_env{"XDG_DATA_HOME", m_data.Path()};
    std::string m_output;
};

// A stuck tool and what it started are ended once the wall-clock limit is reached.
TEST_F(ToolLimitsTest, WallClockLimitEndsAStuckToolAndItsChildren) {
    Clock::time_point start = Clock::now();
    ToolRunResult result = Run("read -r _ _ _ _ group _ < /proc/$$/stat; echo \"$group\"; sleep 60 & wait", {800, 0});
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(ToolEnd::TimedOut, result.end);
    EXPECT_GE(seconds, 0.8);
    EXPECT_LT(seconds, 3.0);  // the limit plus the SIGTERM grace at most
    pid_t group = std::atoi(m_output.c_str());
    ASSERT_GT(group, 1);
    EXPECT_FALSE(platform::ProcessGroupAlive(group));
    EXPECT_TRUE(ListFolder(Scratch()).empty());
}

// Each process of the tool gets the memory limit: a big allocation fails inside the tool.
TEST_F(ToolLimitsTest, MemoryLimitRefusesBigAllocations) {
    const std::string allocate = "python3 -c 'b = bytearray(200 << 20); print(\"allocated\")'";
    ToolRunResult limited = Run(allocate, {0, 64ull << 20});
    EXPECT_EQ(ToolEnd::Ended, limited.end);
    EXPECT_NE(0, limited.nExitStatus);
    EXPECT_NE(std::string::npos, m_output.find("MemoryError")) << m_output;
    m_output.clear();
    ToolRunResult unlimited = Run(allocate, {0, 0});
    EXPECT_EQ(0, unlimited.nExitStatus);
    EXPECT_EQ("allocated\n", m_output);
}

TEST_F(ToolLimitsTest, ExitStatusIsTheCommandsOwn) {
    const std::pair<const char*, int> cases[] = {{"true", 0}, {"exit 3", 3}, {"kill -KILL $$", 128 + SIGKILL}};
    for (const auto& [command, status] : cases) {
        SCOPED_TRACE(command);
        ToolRunResult result = Run(command, {});
        EXPECT_EQ(ToolEnd::Ended, result.end);
        EXPECT_EQ(status, result.nExitStatus);
        EXPECT_TRUE(ListFolder(Scratch()).empty());
    }
}

TEST_F(ToolLimitsTest, NoScratchFolderMeansNotStartedWithTheSystemsReason) {
    WriteFile(m_data / "file", "x");
    EnvGuard env("XDG_DATA_HOME", m_data / "file");
    ToolRunResult result = Run("true", {});
    EXPECT_EQ(ToolEnd::NotStarted, result.end);
    EXPECT_EQ("the scratch folder could not be used: Not a directory", result.strProblem);
}

// A program that has used up its descriptors is told so, not that the scratch folder failed.
TEST_F(ToolLimitsTest, NoDescriptorsLeftIsTheReason) {
    const std::string reasonFile = m_data / "reason";
    pid_t program = fork();
    if (program == 0) {
        int spare = open("/dev/null", O_RDONLY);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        ToolRunResult result = RunToolCommand(
            "true", [] { return true; }, [](const char*) {}, {});
        close(spare);
        int out = open(reasonFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string text = std::to_string(static_cast<int>(result.end)) + " " + result.strProblem;
        _exit(out >= 0 && write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ASSERT_GT(program, 0);
    int status = 0;
    waitpid(program, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(
        std::to_string(static_cast<int>(ToolEnd::NotStarted)) + " no file descriptors are left: Too many open files",
        ReadFile(reasonFile));
}

// The program is killed with SIGKILL while a tool runs: the tool and what it started go too.
TEST_F(ToolLimitsTest, ToolsEndWhenTheProgramIsKilled) {
    std::string groupFile = m_data / "group";
    pid_t program = fork();
    if (program == 0) {
        RunToolCommand(
            "read -r _ _ _ _ group _ < /proc/$$/stat; echo \"$group\" > '" + groupFile + ".part'; mv '" + groupFile +
                ".part' '" + groupFile + "'; sleep 60 & wait",
            [] { return true; }, [](const char*) {}, {});
        _exit(0);
    }
    ASSERT_GT(program, 0);
    ASSERT_TRUE(WaitForFile(groupFile, 10000));
    pid_t group = std::stoi(ReadFile(groupFile));
    ASSERT_TRUE(platform::ProcessGroupAlive(group));
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    for (int waited = 0; waited < 2000 && platform::ProcessGroupAlive(group); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(platform::ProcessGroupAlive(group)) << "the tool outlived its program";
}

}  // namespace
