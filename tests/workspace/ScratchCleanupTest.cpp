// SPDX-License-Identifier: GPL-3.0-or-later
// Reserved scratch folders and the removal of what dead instances left: a folder is
// removed only when nobody holds its lock, whichever process held it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/EnvOverride.h"
#include "tests/support/TempDir.h"
#include "workspace/ScratchReservation.h"
#include "workspace/ScratchName.h"

namespace fs = std::filesystem;

namespace {

// A process that reserves a scratch folder, writes its path to the pipe and holds it
// until killed.
pid_t StartHolder(std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ScratchReservation held;
        std::string reserved = held.Reserve("tmpmobi") ? held.Path() : std::string();
        reserved += '\n';
        ssize_t ignored = ::write(fds[1], reserved.data(), reserved.size());
        (void)ignored;
        for (;;) ::pause();
    }
    ::close(fds[1]);
    char buffer[4096];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    path = n > 1 ? std::string(buffer, static_cast<size_t>(n - 1)) : std::string();
    return pid;
}

TEST(ScratchCleanup, RemovesOnlyWhatNobodyHolds) {
    TempDir temp;
    EnvOverride xdg("XDG_DATA_HOME", temp.Path().c_str());

    ScratchReservation ownHeld;
    ASSERT_TRUE(ownHeld.Reserve("tmpmobi"));
    std::ofstream(ownHeld.Path() + "/book.pdf") << "in use";
    std::string otherHeld;
    pid_t holder = StartHolder(otherHeld);
    ASSERT_GT(holder, 0);
    ASSERT_FALSE(otherHeld.empty());
    std::ofstream(otherHeld + "/.hidden.tmp") << "in use";

    // What a killed instance leaves: a folder without a lock holder, and loose files.
    std::string stale = MakeScratchName("tmpmobi");
    fs::create_directories(stale + "/html/.wk-hidden");
    std::ofstream(stale + "/html/page.html") << "left";
    std::string loose = GetScratchFolder() + "/tomewright12.sh";
    std::ofstream(loose) << "left";

    RemoveStaleScratch();
    EXPECT_TRUE(fs::exists(ownHeld.Path() + "/book.pdf"));
    EXPECT_TRUE(fs::exists(otherHeld + "/.hidden.tmp"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(loose));

    // The other instance dies without a chance to clean up: the next start removes its folder.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    RemoveStaleScratch();
    EXPECT_FALSE(fs::exists(otherHeld));
    EXPECT_TRUE(fs::exists(ownHeld.Path() + "/book.pdf"));

    std::string own = ownHeld.Path();
    ownHeld.Release();
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::is_empty(GetScratchFolder()));
}

TEST(ScratchCleanup, NoScratchFolderIsNothingToDo) {
    TempDir temp;
    std::string missing = temp / "missing";
    EnvOverride xdg("XDG_DATA_HOME", missing.c_str());
    RemoveStaleScratch();
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
