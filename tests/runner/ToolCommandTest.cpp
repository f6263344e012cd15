// SPDX-License-Identifier: GPL-3.0-or-later
// Tool command lines and the shell quoting they use, run through /bin/sh.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "runner/ShellQuote.h"
#include "runner/ToolCommand.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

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
    {"/t", "", "/a $HOME `x` \"q\" \\b", "/o", "\"/t\"  \"/a \\$HOME \\`x\\` \\\"q\\\" \\\\b\" \"/o\""},
};

TEST(ToolCommand, BuildToolCommandLayout) {
    for (const CommandCase& c : kCommandCases)
        EXPECT_EQ(BuildToolCommand(c.tool, c.args, c.input, c.output), c.expected) << c.tool;
}

// Runs command through /bin/sh and returns what it wrote to standard output.
std::string RunShell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");  // popen runs /bin/sh -c command
    if (!pipe) return output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

TEST(ToolCommand, HostilePathsReachTheToolUnchanged) {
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

// Whatever a text holds, the shell reads its quoted form back as that very text.
TEST(ShellQuote, TheShellReadsTheTextBackUnchanged) {
    const std::string texts[] = {
        "",
        "plain",
        "two  spaces and a\ttab",
        "$HOME ${HOME} $(id) `id` $$",
        "\"double\" 'single' \\ back\\\\slashes \\",
        "ends in a backslash\\",
        "; & | < > * ? ~ ! # = [ ] { } ( )",
        "line one\nline two",
        "caf\xc3\xa9",
    };
    for (const std::string& text : texts) EXPECT_EQ(RunShell("printf '%s' " + QuoteForShell(text)), text) << text;
}

}  // namespace
