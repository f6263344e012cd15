// SPDX-License-Identifier: GPL-3.0-or-later
// Tool paths and silent folder removal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <vector>

#include "workspace/FolderRemoval.h"
#include "workspace/ToolPath.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Pins down where tool paths point and what folder removal may touch. The removal tests build real
// trees in a TempDir, with links that lead to a folder beside the one being removed, and then
// check both what is left of the tree and that the files behind the links survive. RemoveFolder is
// expected to return 0 once the tree is deleted and 1 when the path is not a real folder.
TEST(Workspace, ToolPathIsInTheCoreFolderBesideTheExecutable) {
    // The link names the running test binary, so the expected path does not depend on the working
    // directory.
    std::string folder = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(GetToolPath("mobi2html"), folder + "/core/mobi2html");
    // A null name adds nothing: the result is the folder with its trailing slash.
    EXPECT_EQ(GetToolPath(nullptr), folder + "/core/");
}

TEST(Workspace, RemoveFolderLeavesWhatIsNotAFolder) {
    TempDir temp;
    fs::create_directories(temp / "target/sub");
    std::ofstream(temp / "target/sub/keep.txt") << "keep";
    std::ofstream(temp / "plain.txt") << "plain";
    fs::create_directory_symlink(temp / "target", temp / "link");

    // The link is the delicate case: it resolves to a folder, yet has to be refused, and keep.txt
    // behind it shows that nothing was deleted through it.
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
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "scratch")));
    EXPECT_TRUE(fs::exists(temp / "outside/keep.txt"));
}

// What a conversion still reads stays, with the folders that hold it; everything else goes,
// links included, but never what they point to.
TEST(Workspace, RemoveFolderContentsExceptKeepsOnlyTheNamedFiles) {
    struct KeepCase {
        const char* name;
        std::vector<std::string> keep;   // inside the scratch folder
        std::set<std::string> expected;  // what is left inside it
    };
    const KeepCase cases[] = {
        {"the page and the EPUB", {"book.epub", "html/book.html"}, {"book.epub", "html", "html/book.html"}},
        {"nothing kept", {}, {}},
        {"a kept name that is not there", {"html/missing.html"}, {"html"}},
        {"a link is never gone through", {"html/escape/keep.txt"}, {"html"}},
        {"a prefix of a name is not its folder", {"html/book"}, {"html"}},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        fs::create_directories(temp / "outside");
        std::ofstream(temp / "outside/keep.txt") << "keep";
        fs::create_directories(temp / "scratch/html/images");
        std::ofstream(temp / "scratch/book.epub") << "epub";
        std::ofstream(temp / "scratch/book.pdf") << "pdf";
        std::ofstream(temp / "scratch/html/book.html") << "<html/>";
        std::ofstream(temp / "scratch/html/book.fixed.html") << "<html/>";
        std::ofstream(temp / "scratch/html/images/a.gif") << "GIF89a";
        fs::create_directory_symlink(temp / "outside", temp / "scratch/html/escape");
        const std::string scratch = temp / "scratch";
        std::vector<std::string> keep;
        for (const std::string& name : c.keep) keep.push_back(scratch + "/" + name);

        RemoveFolderContentsExcept(scratch, keep);
        std::set<std::string> left;
        // The iterator throws if the folder is missing, so the case that keeps nothing also shows
        // that the scratch folder itself stays, empty. It does not descend into linked folders.
        for (auto it = fs::recursive_directory_iterator(scratch); it != fs::recursive_directory_iterator(); ++it)
            left.insert(fs::relative(it->path(), scratch).string());
        EXPECT_EQ(c.expected, left);
        // A missing file reads as an empty string, so this one comparison covers both the file's
        // existence and its content.
        EXPECT_EQ("keep", [&] {
            std::ifstream in(temp / "outside/keep.txt");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }());
    }
}

}  // namespace
