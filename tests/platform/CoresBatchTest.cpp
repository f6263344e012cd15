// SPDX-License-Identifier: GPL-3.0-or-later
// The built batch command counts only the cores it may use: held to two CPUs (by its
// affinity, or by a cgroup v2 quota where the machine lets a test make one), it converts
// two books at once by default, and no more books or renderers than that ever run together.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/UsableCores.h"
#include "tests/support/MobiBookWriter.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first two CPUs this process may run on, as taskset names them ("3,7"); empty when it
// may run on fewer.
std::string TwoCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::string list;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        list += (found++ ? "," : "") + std::to_string(cpu);
    }
    return found == 2 ? list : std::string();
}

bool HaveTaskset() { return std::system("taskset -c 0 true >/dev/null 2>&1") == 0; }

// Runs argv (with the extra environment) to its end while sample() runs every millisecond
// or so; returns the exit status, or -1 when it could not be started.
int RunSampled(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::function<void()>& sample, const std::function<void(pid_t)>& started = {}) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (started) started(child);
    int status = 0;
    for (;;) {
        sample();
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A stand-in tool that, before doing the real stand-in's work, notes how many tools run at
// this moment. It waits (up to five seconds) for a second one, so that two books side by
// side are seen side by side whatever the machine's load.
constexpr const char* kCountingTool = R"SH(#!/bin/sh
run="$TW_RUN_DIR"
: > "$run/$$"
i=0
while [ "$(ls "$run" | wc -l)" -lt 2 ] && [ "$i" -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
ls "$run" | wc -l >> "$TW_SEEN_LOG"
sleep 0.2
ls "$run" | wc -l >> "$TW_SEEN_LOG"
rm -f "$run/$$"
exec "$(dirname "$0")/../real/$(basename "$0")" "$@"
)SH";

class CountingBatch {
public:
    CountingBatch() {
        fs::create_directories(m_dir / "bin/core");
        fs::create_directories(m_dir / "bin/real");
        fs::create_directories(m_dir / "run");
        fs::create_directories(m_dir / "out");
        fs::copy_file(TW_CLI_PATH, m_dir / "bin/tomewright-cli");
        for (const char* tool : {"mobi2html", "wkhtmltopdf", "Pdf2Epub"}) {
            fs::copy_file(TW_STANDIN_TOOL, m_dir / "bin/real" / tool);
            // The stand-in's EPUB writer lies beside it.
            if (!fs::exists(m_dir / "bin/real/standin_epub.py"))
                fs::copy_file(fs::path(TW_STANDIN_TOOL).parent_path() / "standin_epub.py",
                              m_dir / "bin/real/standin_epub.py");
            fs::permissions(m_dir / "bin/real" / tool, fs::perms::owner_all, fs::perm_options::add);
            std::ofstream(m_dir / "bin/core" / tool) << kCountingTool;
            fs::permissions(m_dir / "bin/core" / tool, fs::perms::owner_all, fs::perm_options::add);
        }
        for (int i = 0; i < 6; ++i) {
            const fs::path book = m_dir / ("book" + std::to_string(i) + ".mobi");
            std::ofstream(book) << "book " << i;
            m_books.push_back(book.string());
        }
    }
    // Runs the batch behind `prefix` (taskset and its CPUs, or nothing); the most tools seen
    // at once, or -1 when the batch failed.
    int MostAtOnce(const std::vector<std::string>& prefix) {
        std::vector<std::string> argv = prefix;
        argv.push_back((m_dir / "bin/tomewright-cli").string());
        argv.push_back("--output=" + (m_dir / "out").string());
        argv.insert(argv.end(), m_books.begin(), m_books.end());
        const int status = RunSampled(
            argv, {"TW_RUN_DIR=" + (m_dir / "run").string(), "TW_SEEN_LOG=" + (m_dir / "seen").string()}, [] {});
        if (status != 0) return -1;
        std::istringstream seen(ReadText(m_dir / "seen"));
        int most = 0;
        for (int count; seen >> count;) most = std::max(most, count);
        return most;
    }
    fs::path Dir() const { return m_dir; }

private:
    TempDir m_temp{"tomewright-cores"};
    fs::path m_dir{m_temp.Path()};
    std::vector<std::string> m_books;
};

TEST(CoresBatch, TwoCpusByAffinityConvertTwoBooksAtOnce) {
    const std::string cpus = TwoCpus();
    if (cpus.empty() || !HaveTaskset()) GTEST_SKIP() << "needs taskset and two CPUs to run on";
    CountingBatch batch;
    // Without -j, the batch takes the two CPUs it may use: two books side by side, never three.
    EXPECT_EQ(batch.MostAtOnce({"taskset", "-c", cpus}), 2);
}

// Where the machine has a cgroup v2 hierarchy with the cpu controller that this test may
// write, a child cgroup with a quota of two CPUs holds the batch to two books.
TEST(CoresBatch, TwoCpusByCgroupQuotaConvertTwoBooksAtOnce) {
    std::string point, root;
    const std::string mountInfo = ReadText("/proc/self/mountinfo");
    const std::string own = platform::CgroupV2PathOf(ReadText("/proc/self/cgroup"));
    if (own.empty() || !platform::CgroupV2MountOf(mountInfo, point, root))
        GTEST_SKIP() << "no cgroup v2 hierarchy is mounted";
    const std::string relative = root == "/" ? own : own.substr(std::min(root.size(), own.size()));
    const fs::path parent = fs::path(point + relative);
    const auto names = [](const std::string& text, const std::string& word) {
        std::istringstream words(text);
        for (std::string w; words >> w;) {
            if (w == word) return true;
        }
        return false;
    };
    if (!names(ReadText(parent / "cgroup.controllers"), "cpu"))
        GTEST_SKIP() << "the cgroup v2 hierarchy at " << point << " has no cpu controller here";
    const fs::path group = parent / ("tomewright-test-" + std::to_string(getpid()));
    std::error_code ec;
    if (!fs::create_directory(group, ec))
        GTEST_SKIP() << "a cgroup cannot be made under " << parent << ": " << ec.message();
    struct Remove {
        fs::path group;
        ~Remove() { rmdir(group.c_str()); }
    } remove{group};
    std::ofstream(group / "cpu.max") << "200000 100000\n";
    if (platform::CpusOfCpuMax(ReadText(group / "cpu.max")) != 2)
        GTEST_SKIP() << "the cgroup's cpu.max cannot be written (is the cpu controller enabled for its children?)";
    if (TwoCpus().empty()) GTEST_SKIP() << "needs two CPUs to run on";

    CountingBatch batch;
    // The batch joins the cgroup before it starts, through a shell that moves itself.
    const std::string procs = (group / "cgroup.procs").string();
    std::vector<std::string> prefix{"sh", "-c", "echo $$ > '" + procs + "' && exec \"$@\"", "sh"};
    EXPECT_EQ(batch.MostAtOnce(prefix), 2);
}

// The real tools: a lone book long enough to be rendered in parts uses no more renderers
// than the two CPUs it may use (sampled from /proc while it converts).
TEST(CoresBatch, LoneLargeBookRendersOnTheCpusItMayUse) {
#ifndef TW_REAL_CLI_PATH
    GTEST_SKIP() << "the tools are not built";
#else
    const std::string cpus = TwoCpus();
    if (cpus.empty() || !HaveTaskset()) GTEST_SKIP() << "needs taskset and two CPUs to run on";
    if (!fs::exists("/usr/bin/wkhtmltopdf")) GTEST_SKIP() << "Debian's wkhtmltopdf is not installed";
    TempDir dir("tomewright-cores");
    testsupport::MobiBook book;
    for (int chapter = 0; chapter < 48; ++chapter) {
        book.html += "<h1>Chapter " + std::to_string(chapter + 1) + "</h1>";
        for (int p = 0; p < 100; ++p)
            book.html += "<p>The long road went on past the mill and the river, and the travellers kept walking.</p>";
        book.html += "<mbp:pagebreak/>";
    }
    book.html = "<html><body>" + book.html + "</body></html>";
    const fs::path file = fs::path(dir.Path()) / "long.mobi";
    ASSERT_TRUE(testsupport::WriteMobiFile(file, book));
    fs::create_directories(fs::path(dir.Path()) / "out");

    int most = 0, seen = 0;
    pid_t batch = 0;
    // Other programs on the machine may render too: only the batch's descendants count.
    const auto descends = [&](pid_t pid) {
        for (int depth = 0; depth < 64 && pid > 1; ++depth) {
            if (pid == batch) return true;
            const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
            const size_t end = stat.rfind(')');
            if (end == std::string::npos) return false;
            std::istringstream fields(stat.substr(end + 2));
            char state = 0;
            long parent = 0;
            if (!(fields >> state >> parent)) return false;
            pid = static_cast<pid_t>(parent);
        }
        return false;
    };
    const auto sample = [&] {
        int renderers = 0;
        for (const fs::directory_entry& entry :
             fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
            std::error_code ec;
            if (fs::read_symlink(entry.path() / "exe", ec) == "/usr/bin/wkhtmltopdf" && descends(std::stoi(name)))
                ++renderers;
        }
        most = std::max(most, renderers);
        seen += renderers > 0;
    };
    const int status =
        RunSampled({"taskset", "-c", cpus, TW_REAL_CLI_PATH, "--output=" + dir.Path() + "/out", file.string()}, {},
                   sample, [&](pid_t child) { batch = child; });
    ASSERT_EQ(status, 0);
    ASSERT_GT(seen, 0) << "no renderer was ever seen";
    EXPECT_LE(most, 2);
#endif
}

}  // namespace
