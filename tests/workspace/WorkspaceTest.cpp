// SPDX-License-Identifier: GPL-3.0-or-later
// Tool paths and silent folder removal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "workspace/FolderRemoval.h"
#include "workspace/ToolPath.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(Workspace, ToolPathIsInTheCoreFolderBesideTheExecutable) {
    std::string folder = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(GetToolPath("mobi2html"), folder + "/core/mobi2html");
    EXPECT_EQ(GetToolPath(nullptr), folder + "/core/");
}

TEST(Workspace, RemoveFolderLeavesWhatIsNotAFolder) {
    TempDir temp;
    fs::create_directories(temp / "target/sub");
    std::ofstream(temp / "target/sub/keep.txt") << "keep";
    std::ofstream(temp / "plain.txt") << "plain";
    fs::create_directory_symlink(temp / "target", temp / "link");

    for (const std::string& path : {std::string(), temp / "missing", temp / "plain.txt", temp / "link"})
        EXPECT_EQ(RemoveFolder(path), 1) << path;
    EXPECT_TRUE(fs::exists(temp / "plain.txt"));
    EXPECT_TRUE(fs::is_symlink(temp / "link"));
    EXPECT_TRUE(fs::exists(temp / "target/sub/keep.txt"));
}

TEST(Workspace, RemoveFolderDeletesTheTreeButNotWhatLinksInsidePointTo) {
    TempDir temp;
    fs::create_directories(temp / "outside");
    std::ofstream(temp / "outside/keep.txt") << "keep";
    fs::create_directories(temp / "scratch/html/images");
    std::ofstream(temp / "scratch/book.html") << "<html/>";
    std::ofstream(temp / "scratch/html/images/a.gif") << "GIF89a";
    fs::create_directory_symlink(temp / "outside", temp / "scratch/html/escape");
    fs::create_symlink(temp / "outside/keep.txt", temp / "scratch/file-link");

    EXPECT_EQ(RemoveFolder(temp / "scratch"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "scratch")));
    EXPECT_TRUE(fs::exists(temp / "outside/keep.txt"));
}

}  // namespace
