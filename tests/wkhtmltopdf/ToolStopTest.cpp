// SPDX-License-Identifier: GPL-3.0-or-later
// The wrapper stopped by a termination request at different moments of its work, rendering
// the page whole or in parts: it ends with status 1 and its one-line reason, its hidden
// folder beside the PDF is gone, and no renderer is left running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// Processes whose command line mentions `text`. A process may end while its command line is
// read (the read then fails with ESRCH): it counts as gone.
int ProcessesMentioning(const std::string& text) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const int fd = ::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string line;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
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
    const fs::path page = temp.Dir() / "page.html";
    WriteFile(page, "<!DOCTYPE html><html><head><title>Long</title></head><body>" + body + "</body></html>");
    const fs::path out = temp.Dir() / "out";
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
            // A renderer killed with its sandbox may take a moment to be gone, longer on a busy
            // machine: one left after a minute is left for good.
            int left = ProcessesMentioning(out.string());
            for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 left > 0 && std::chrono::steady_clock::now() < deadline;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                left = ProcessesMentioning(out.string());
            }
            EXPECT_EQ(left, 0) << delay << " ms, " << parts << " parts: a renderer is left";
        }
    unsetenv("TOMEWRIGHT_RENDER_PARTS");
}
