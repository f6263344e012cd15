// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer: executable path, home and data folders, tick count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/EnvOverride.h"
#include "platform/FolderCheck.h"
#include "platform/Platform.h"

namespace {

// One row of environment values with the data folder they must give; home is also the exact result
// expected of GetHomeFolder.
struct DataFolderCase {
    const char* xdgDataHome;  // null: unset
    const char* home;
    const char* expected;
};

const DataFolderCase kDataFolderCases[] = {
    {"/x/data", "/h", "/x/data"},        {nullptr, "/h", "/h/.local/share"},
    {"", "/h", "/h/.local/share"},       {"relative/data", "/h", "/h/.local/share"},  // relative values are ignored
    {nullptr, "/h/", "/h/.local/share"},
};

TEST(Platform, UserDataFolderFromEnvironment) {
    for (const DataFolderCase& c : kDataFolderCases) {
        EnvOverride xdg("XDG_DATA_HOME", c.xdgDataHome);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(platform::GetUserDataFolder(), c.expected)
            << "XDG_DATA_HOME " << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << ", HOME " << c.home;
        // The home folder comes back as set: the last row keeps "/h/", while its data folder has
        // no doubled slash.
        EXPECT_EQ(platform::GetHomeFolder(), c.home);
    }
}

TEST(Platform, HomeFolderWithoutHomeVariableComesFromTheUserDatabase) {
    EnvOverride home("HOME", nullptr);
    std::string folder = platform::GetHomeFolder();
    // The folder depends on the account running the test, so only its form is checked: not empty,
    // and absolute.
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
}

TEST(Platform, ExecutablePathNamesThisTestProgram) {
    std::string path = platform::GetExecutablePath();
    // Tied to the built program's file name; renaming the test binary means changing this too.
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(Platform, TickCountFollowsTheMonotonicClock) {
    uint32_t first = platform::GetTickCount();
    // Read between the two ticks, so in milliseconds it must lie between them; moving this line
    // breaks both checks below.
    auto steady =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    uint32_t second = platform::GetTickCount();
    // Unsigned differences stay right across a wrap of the counter.
    EXPECT_LE(static_cast<uint32_t>(static_cast<uint32_t>(steady) - first), second - first);
    // With first 4294967294, steady 1 and second 3, the checks are 3 <= 5 and 2 <= 5. A steady of
    // 4 would make this difference 4294967295 and fail.
    EXPECT_LE(second - static_cast<uint32_t>(steady), second - first);
}

}  // namespace

namespace {

TEST(FolderCheck, GivesTheSystemsReasonAndLeavesNothing) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("tw-folder-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "empty");
    std::FILE* file = std::fopen((root / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    struct Case {
        std::string folder;
        std::string expected;
    };
    // An empty expected text means the folder can be written to; the others are the system's
    // English error messages.
    const Case cases[] = {
        {(root / "empty").string(), ""},
        {(root / "missing").string(), "No such file or directory"},
        {(root / "file").string(), "Not a directory"},
        {"", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(platform::FolderWriteProblem(c.folder), c.expected);
    }
    // Must come before the removal: it shows that checking the writable folder left no trial file
    // behind.
    EXPECT_TRUE(std::filesystem::is_empty(root / "empty"));
    std::filesystem::remove_all(root);
}

}  // namespace
