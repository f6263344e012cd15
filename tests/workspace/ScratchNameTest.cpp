// SPDX-License-Identifier: GPL-3.0-or-later
// Scratch names: reserved folders in the per-user scratch folder, unique across processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>

#include "tests/support/EnvOverride.h"
#include "workspace/ScratchName.h"
#include "tests/support/TempDir.h"

namespace {

// Checks that a scratch name is a folder already made on disk, private to its owner and not handed
// out twice, whether by one process or by several at once. The tests first point XDG_DATA_HOME
// into a fresh TempDir, so that the folders land there. ModeOf uses lstat, so a link would show
// its own mode, and gives 0 on failure, which cannot pass for the expected 0700.
unsigned ModeOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST(ScratchName, ReservesAPrivateFolderNamedPrefixAndTick) {
    TempDir temp;
    // Neither level exists yet, so the call has to make the whole chain; the loop below checks the
    // mode of each folder in it.
    std::string dataHome = temp / "missing/levels";
    EnvOverride xdg("XDG_DATA_HOME", dataHome.c_str());

    std::string name = MakeScratchName("tmpmobi");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, std::regex(dataHome + "/Tomewright/tmpmobi(-?[0-9]+)"))) << name;
    long long number = std::stoll(match[1]);
    // The number may be negative, hence the optional minus in the pattern, but has to fit a signed
    // 32-bit integer.
    EXPECT_GE(number, INT32_MIN);
    EXPECT_LE(number, INT32_MAX);

    for (const std::string& folder : {temp / "missing", dataHome, dataHome + "/Tomewright", name}) {
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
        EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    }
}

TEST(ScratchName, NamesInOneProcessNeverRepeat) {
    TempDir temp;
    EnvOverride xdg("XDG_DATA_HOME", temp.Path().c_str());
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        names.insert(MakeScratchName("tmpmobi"));
        names.insert(MakeScratchName("tomewright"));
    }
    EXPECT_EQ(names.size(), 100u);
    // One empty name among the 100 would still leave 100 distinct members, so the size alone does
    // not rule it out.
    EXPECT_EQ(names.count(""), 0u);
}

TEST(ScratchName, NamesAcrossProcessesNeverRepeat) {
    TempDir temp;
    EnvOverride xdg("XDG_DATA_HOME", temp.Path().c_str());
    const int kProcesses = 4;
    const int kNamesEach = 200;

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::ofstream list(temp / ("names" + std::to_string(p)));
            for (int i = 0; i < kNamesEach; ++i) list << MakeScratchName("tmpmobi") << '\n';
            // Closing flushes the list before _exit, which runs no destructors, and a failed write
            // then shows in the exit status. _exit also keeps the child from removing the TempDir
            // it shares with the parent.
            list.close();
            ::_exit(list ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::set<std::string> names;
    size_t total = 0;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream list(temp / ("names" + std::to_string(p)));
        for (std::string name; std::getline(list, name); ++total) {
            EXPECT_FALSE(name.empty());
            EXPECT_TRUE(std::filesystem::is_directory(name)) << name;
            names.insert(name);
        }
    }
    // total counts lines and names counts distinct ones: 4 processes with 200 names each must give
    // 800 for both.
    EXPECT_EQ(total, size_t(kProcesses * kNamesEach));
    EXPECT_EQ(names.size(), total);
}

TEST(ScratchName, EmptyWhenNoScratchFolderCanBeMade) {
    TempDir temp;
    std::string blocker = temp / "file";
    std::ofstream(blocker) << "not a folder";
    // A plain file cannot hold folders, so creation fails both at the file itself and at a path
    // below it.
    for (std::string dataHome : {blocker, blocker + "/below"}) {
        EnvOverride xdg("XDG_DATA_HOME", dataHome.c_str());
        EXPECT_EQ(MakeScratchName("tmpmobi"), "") << dataHome;
    }
}

}  // namespace
