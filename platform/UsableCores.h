// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The number of CPUs this process may keep busy: the CPUs its affinity mask allows
// (taskset, a batch scheduler's allocation), lowered to a cgroup v2 CPU quota where one is
// set (a container's or a service's cpu.max). Every count of cores in the program and its
// tools comes from here, so that they never plan for a machine's CPUs they may not use.
#include <string>
#include <string_view>

namespace platform {

// At least 1. Read afresh on every call: the affinity of a process can change.
int UsableCores();

// The pieces, each on its own text so that they can be checked without the system's files.

// The CPUs a cgroup v2 cpu.max text ("QUOTA PERIOD", both in microseconds) allows, rounded
// up; 0 for no quota ("max ...") and for a text that is not of that form.
int CpusOfCpuMax(std::string_view text);
// The process's cgroup v2 path from the text of /proc/self/cgroup (its "0::PATH" line);
// empty when there is none.
std::string CgroupV2PathOf(std::string_view procSelfCgroup);
// Where the cgroup v2 hierarchy is mounted and which of its cgroups is the mount's root,
// from the text of /proc/self/mountinfo; false when it is not mounted.
bool CgroupV2MountOf(std::string_view mountInfo, std::string& mountPoint, std::string& mountRoot);
// The lowest quota of the cgroup at `path` (relative to the hierarchy mounted at
// `mountPoint`) and of each cgroup above it: a quota anywhere above limits the process
// too. 0 when none of them sets one.
int CgroupCpuLimit(const std::string& mountPoint, const std::string& path);
// CgroupCpuLimit for this process's own cgroup; 0 when no quota is set or none can be read.
int CgroupQuotaCpus();

}  // namespace platform
