// The wrapper stopped by a termination request at different moments of its work, rendering
// the page whole or in parts: it ends with status 1 and its one-line reason, its hidden
// folder beside the PDF is gone, and no renderer is left running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/StopProgram.h"
#include "tests/support/ToolTestSupport.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

// Processes whose command line mentions `text`.
int ProcessesMentioning(const std::string& text) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

}  // namespace

TEST(WrapperStop, TerminationRequestLeavesNoHiddenFolder) {
    TempDir temp;
    std::string body;
    for (int i = 0; i < 40000; ++i) {
        body += (i % 5000 == 0 ? "<div class=\"newpage\"><p>Paragraph " : "<p>Paragraph ") + std::to_string(i) +
                " of a page long enough to keep the renderer busy for a while.</p>" +
                (i % 5000 == 4999 ? "</div>" : "");
    }
    const fs::path page = temp.path() / "page.html";
    WriteText(page, "<!DOCTYPE html><html><head><title>Long</title></head><body>" + body + "</body></html>");
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);

    // Milliseconds after the hidden folder appeared: at once (the sandbox check or the start of
    // the renderer), and while the renderer works; the page whole and in four parts.
    for (const int delay : {0, 300, 1000})
        for (const char* parts : {"1", "4"}) {
            setenv("TOMEWRIGHT_RENDER_PARTS", parts, 1);
            const stoptest::StoppedRun run = stoptest::RunAndStop(
                {(CoreDir() / "wkhtmltopdf").string(), page.string(), (out / "book.pdf").string()},
                [&] {
                    if (!stoptest::HasEntryStartingWith(out.string(), ".book.pdf.")) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    return true;
                },
                60);
            ASSERT_TRUE(run.reached) << delay << " ms: " << run.output;
            EXPECT_EQ(run.exitCode, 1) << delay << " ms: " << run.output;
            EXPECT_NE(run.output.find("wkhtmltopdf wrapper: stopped by a signal before the PDF was finished\n"),
                      std::string::npos)
                << delay << " ms: " << run.output;
            EXPECT_TRUE(fs::is_empty(out)) << delay << " ms: " << Tree(out).size() << " entries left";
            // A renderer killed with its sandbox may take a moment to be gone.
            int left = ProcessesMentioning(out.string());
            for (int wait = 0; wait < 100 && left > 0; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                left = ProcessesMentioning(out.string());
            }
            EXPECT_EQ(left, 0) << delay << " ms, " << parts << " parts: a renderer is left";
        }
    unsetenv("TOMEWRIGHT_RENDER_PARTS");
}
