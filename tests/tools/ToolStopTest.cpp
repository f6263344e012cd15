// The wrapper stopped by a termination request at different moments of its work: it ends
// with status 1 and its one-line reason, and its hidden folder beside the PDF is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/tools/StopProgram.h"
#include "tests/tools/ToolTestSupport.h"

namespace fs = std::filesystem;
using namespace tooltest;

TEST(WrapperStop, TerminationRequestLeavesNoHiddenFolder)
{
    TempDir temp;
    std::string body;
    for (int i = 0; i < 40000; ++i)
        body += "<p>Paragraph " + std::to_string(i) + " of a page long enough to keep the renderer busy for a while.</p>";
    const fs::path page = temp.path() / "page.html";
    WriteText(page, "<!DOCTYPE html><html><head><title>Long</title></head><body>" + body + "</body></html>");
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);

    // Milliseconds after the hidden folder appeared: at once (the sandbox check or the start of
    // the renderer), and while the renderer works.
    for (const int delay : {0, 300, 1000}) {
        const stoptest::StoppedRun run = stoptest::RunAndStop(
            {(CoreDir() / "wkhtmltopdf").string(), page.string(), (out / "book.pdf").string()},
            [&] {
                if (!stoptest::HasEntryStartingWith(out.string(), ".book.pdf."))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                return true;
            },
            60);
        ASSERT_TRUE(run.reached) << delay << " ms: " << run.output;
        EXPECT_EQ(run.exitCode, 1) << delay << " ms: " << run.output;
        EXPECT_NE(run.output.find("wkhtmltopdf wrapper: stopped by a signal before the PDF was finished\n"), std::string::npos)
            << delay << " ms: " << run.output;
        EXPECT_TRUE(fs::is_empty(out)) << delay << " ms: " << Tree(out).size() << " entries left";
    }
}
