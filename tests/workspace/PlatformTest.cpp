// The platform layer: executable path, home and data folders, tick count.
#include <gtest/gtest.h>

#include <filesystem>

#include "EnvOverride.h"
#include "platform/Platform.h"

namespace {

struct DataFolderCase {
    const char* xdgDataHome;  // null: unset
    const char* home;
    const char* expected;
};

const DataFolderCase kDataFolderCases[] = {
    {"/x/data", "/h", "/x/data"},
    {nullptr, "/h", "/h/.local/share"},
    {"", "/h", "/h/.local/share"},
    {"relative/data", "/h", "/h/.local/share"},  // relative values are ignored
    {nullptr, "/h/", "/h/.local/share"},
};

TEST(Platform, UserDataFolderFromEnvironment)
{
    for (const DataFolderCase& c : kDataFolderCases) {
        // Both overrides belong to the loop body, so those of one case end before the next case
        // sets its own.
        EnvOverride xdg("XDG_DATA_HOME", c.xdgDataHome);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(platform::GetUserDataFolder(), c.expected)
            << "XDG_DATA_HOME " << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << ", HOME " << c.home;
        // The home folder comes back exactly as given: "/h/" keeps its slash here, while the data
        // folder built from it has no doubled one.
        EXPECT_EQ(platform::GetHomeFolder(), c.home);
    }
}

TEST(Platform, HomeFolderWithoutHomeVariableComesFromTheUserDatabase)
{
    EnvOverride home("HOME", nullptr);
    std::string folder = platform::GetHomeFolder();
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
}

TEST(Platform, ExecutablePathNamesThisTestProgram)
{
    std::string path = platform::GetExecutablePath();
    // The expected name is that of the built test program, so renaming the program means changing
    // this line.
    EXPECT_EQ(std::filesystem::path(path).filename(), "workspace_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(Platform, TickCountFollowsTheMonotonicClock)
{
    // The steady clock is read between two tick reads, so it must lie between them modulo 2^32.
    // With first 4294967290, steady 4 and second 6, the differences are 10 and 2, both within the
    // span of 12.
    uint32_t first = platform::GetTickCount();
    auto steady = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
    uint32_t second = platform::GetTickCount();
    // Unsigned differences stay right across a wrap of the counter.
    EXPECT_LE(static_cast<uint32_t>(static_cast<uint32_t>(steady) - first), second - first);
    // A steady value past second would wrap to a huge difference: 6 - 7 gives 4294967295 and
    // fails.
    EXPECT_LE(second - static_cast<uint32_t>(steady), second - first);
}

}  // namespace
