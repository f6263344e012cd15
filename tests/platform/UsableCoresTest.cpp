// SPDX-License-Identifier: GPL-3.0-or-later
// The cores the program may use: the affinity mask, lowered to a cgroup v2 quota where one
// is set anywhere above the process.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>

#include "platform/UsableCores.h"
#include "tests/support/TempDir.h"

namespace {

struct CpuMaxCase {
    const char* text;
    int cpus;  // 0: no quota
};

const CpuMaxCase kCpuMaxCases[] = {
    {"max 100000\n", 0},                 // no quota: the kernel's own text
    {"max\n", 0},                        // as written, without a period
    {"200000 100000\n", 2},              // two CPUs
    {"150000 100000\n", 2},              // one and a half keep two threads busy: rounded up
    {"50000 100000\n", 1},               // half a CPU still runs one thread
    {"100000 100000", 1},                // no line feed
    {"400000 50000\n", 8},               // another period
    {"1 1000000\n", 1},                  // the smallest quota
    {"", 0},                             // no file
    {"200000\n", 0},                     // no period
    {"abc 100000\n", 0},                 // malformed quota
    {"200000 0\n", 0},                   // a period of nothing
    {"-200000 100000\n", 0},             // negative
    {"200000 100000 7\n", 0},            // a third field
    {"99999999999999999999999 1\n", 0},  // beyond 64 bits
};

TEST(UsableCores, CpuMaxTexts) {
    for (const CpuMaxCase& c : kCpuMaxCases) EXPECT_EQ(platform::CpusOfCpuMax(c.text), c.cpus) << '"' << c.text << '"';
}

TEST(UsableCores, CgroupV2PathComesFromItsOwnLine) {
    struct Case {
        const char* text;
        const char* path;
    };
    const Case cases[] = {
        {"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope"},
        {"12:cpu,cpuacct:/docker/abc\n0::/docker/abc\n", "/docker/abc"},  // hybrid: v1 lines first
        {"0::/\n", "/"},
        {"4:memory:/x\n1:cpu:/\n", ""},  // cgroup v1 only
        {"0::relative\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::CgroupV2PathOf(c.text), c.path) << c.text;
}

TEST(UsableCores, CgroupV2MountFromMountInfo) {
    const std::string hybrid =
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    std::string point, root;
    ASSERT_TRUE(platform::CgroupV2MountOf(hybrid, point, root));
    EXPECT_EQ(point, "/sys/fs/cgroup/unified");
    EXPECT_EQ(root, "/");
    // A container sees its own cgroup as the mount's root; optional fields before the dash.
    ASSERT_TRUE(platform::CgroupV2MountOf(
        "30 25 0:26 /docker/abc /sys/fs/cgroup ro,nosuid shared:4 master:1 - cgroup2 cgroup2 rw\n", point, root));
    EXPECT_EQ(point, "/sys/fs/cgroup");
    EXPECT_EQ(root, "/docker/abc");
    EXPECT_FALSE(platform::CgroupV2MountOf("37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n", point, root));
}

// The lowest quota on the way from the process's cgroup up to the root is the one that holds.
TEST(UsableCores, LowestQuotaAboveTheProcessHolds) {
    TempDir root;
    const auto write = [&](const std::string& folder, const char* text) {
        std::filesystem::create_directories(root.Path() + folder);
        std::ofstream(root.Path() + folder + "/cpu.max") << text;
    };
    write("/batch", "300000 100000\n");
    write("/batch/job", "max 100000\n");
    write("/batch/job/step", "max 100000\n");
    write("/free", "max 100000\n");
    write("/tight", "400000 100000\n");
    write("/tight/inner", "150000 100000\n");
    EXPECT_EQ(platform::CgroupCpuLimit(root.Path(), "/batch/job/step"), 3);
    EXPECT_EQ(platform::CgroupCpuLimit(root.Path(), "/batch/job/step/"), 3);
    EXPECT_EQ(platform::CgroupCpuLimit(root.Path(), "/free"), 0);
    EXPECT_EQ(platform::CgroupCpuLimit(root.Path(), "/tight/inner"), 2);
    EXPECT_EQ(platform::CgroupCpuLimit(root.Path(), "/tight"), 4);
    EXPECT_EQ(platform::CgroupCpuLimit(root.Path(), "/"), 0);
    EXPECT_EQ(platform::CgroupCpuLimit(root.Path(), "/missing/cgroup"), 0);
    EXPECT_EQ(platform::CgroupCpuLimit(root.Path(), "/batch/../tight"), 0);  // never followed out
}

// A process held to one CPU counts one, whatever the machine has.
TEST(UsableCores, AffinityMaskIsCounted) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int before = platform::UsableCores();
    EXPECT_GE(before, 1);
    EXPECT_LE(before, CPU_COUNT(&saved));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(platform::UsableCores(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(platform::UsableCores(), before);
}

}  // namespace
