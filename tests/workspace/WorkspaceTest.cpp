// Tool paths, silent folder removal and tool command lines run through /bin/sh.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "workspace/Workspace.h"
#include "tests/engine/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(Workspace, ToolPathIsInTheCoreFolderBesideTheExecutable)
{
    std::string folder = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(GetToolPath("mobi2html"), folder + "/core/mobi2html");
    EXPECT_EQ(GetToolPath(nullptr), folder + "/core/");
}

TEST(Workspace, RemoveFolderLeavesWhatIsNotAFolder)
{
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

TEST(Workspace, RemoveFolderDeletesTheTreeButNotWhatLinksInsidePointTo)
{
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

struct CommandCase {
    const char* tool;
    const char* args;
    const char* input;
    const char* output;
    const char* expected;
};

const CommandCase kCommandCases[] = {
    {"/c/core/mobi2html", "", "/s/b.mobi", "/s/html", "\"/c/core/mobi2html\"  \"/s/b.mobi\" \"/s/html\""},
    {"/c/core/wkhtmltopdf", "--page-width 210 --page-height 297", "/s/p.html", "/s/p.pdf",
     "\"/c/core/wkhtmltopdf\" --page-width 210 --page-height 297 \"/s/p.html\" \"/s/p.pdf\""},
    {"/t", "", "/a $HOME `x` \"q\" \\b", "/o",
     "\"/t\"  \"/a \\$HOME \\`x\\` \\\"q\\\" \\\\b\" \"/o\""},
};

TEST(Workspace, BuildToolCommandLayout)
{
    for (const CommandCase& c : kCommandCases)
        EXPECT_EQ(BuildToolCommand(c.tool, c.args, c.input, c.output), c.expected) << c.tool;
}

// Runs command through /bin/sh and returns what it wrote to standard output.
std::string RunShell(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");  // popen runs /bin/sh -c command
    if (!pipe)
        return output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

TEST(Workspace, HostilePathsReachTheToolUnchanged)
{
    TempDir temp;
    // The tool itself lives in a folder with an awkward name, and prints each argument
    // followed by a NUL byte.
    std::string toolFolder = temp / "core $HOME `id` \"q\" back\\slash 'single'";
    fs::create_directories(toolFolder);
    std::string tool = toolFolder + "/printargs";
    std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n";
    fs::permissions(tool, fs::perms::owner_all);
    std::string marker = temp / "injected";

    const std::string input = temp / "in $HOME $(touch " + marker + ") `touch " + marker + "` \"q\" \\ \\\\ end.mobi";
    const std::string output = temp / "out;touch " + marker + ";\nline two & | < > * ? ~ !.epub";

    std::string printed = RunShell(BuildToolCommand(tool, "--page-width 210", input, output));
    std::string expected = std::string("--page-width") + '\0' + "210" + '\0' + input + '\0' + output + '\0';
    EXPECT_EQ(printed, expected);
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
