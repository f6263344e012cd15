// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UsableCores.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <new>
#include <thread>

namespace platform {

namespace {

// More CPUs than any count here should plan for; keeps every product and sum in range.
constexpr int kMostCpus = 1 << 16;
// The system's files read here are a few lines long.
constexpr size_t kMostFileBytes = 1 << 20;

// Reads a file of the system's that is a few lines long, in small steps: the tools count
// their cores under tight memory limits, so nothing is set aside before it is read.
std::string ReadSmallFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() >= kMostFileBytes) break;
    }
    close(fd);
    return text;
}

bool ParsePositive(std::string_view field, uint64_t& value) {
    if (field.empty()) return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size() && value > 0;
}

// The CPUs of the affinity mask; 0 when it cannot be read. The mask is sized for the
// kernel's CPU count, which may exceed CPU_SETSIZE.
int AffinityCpus() {
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count;
        }
        const int error = errno;
        CPU_FREE(set);
        if (error != EINVAL) return 0;  // EINVAL: the mask is smaller than the kernel's
    }
    return 0;
}

}  // namespace

int CpusOfCpuMax(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return 0;
    const std::string_view quotaText = text.substr(0, space);
    const std::string_view periodText = text.substr(space + 1);
    uint64_t quota = 0, period = 0;
    if (quotaText == "max" || !ParsePositive(quotaText, quota) || !ParsePositive(periodText, period)) return 0;
    // Half a CPU's quota still lets one thread run; 1.5 CPUs keep two threads busy half the time.
    const uint64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<int>(std::min<uint64_t>(cpus, kMostCpus));
}

std::string CgroupV2PathOf(std::string_view text) {
    // One line per hierarchy, "ID:CONTROLLERS:PATH"; the cgroup v2 one is "0::PATH".
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.size() > 3 && line.substr(0, 3) == "0::" && line[3] == '/') return std::string(line.substr(3));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

bool CgroupV2MountOf(std::string_view text, std::string& mountPoint, std::string& mountRoot) {
    // "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE OPTIONS"
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        // Spaces and a few other characters are written as octal escapes; a mount point
        // holding them is not one this reader looks into.
        if (point.find('\\') != std::string::npos || root.find('\\') != std::string::npos) continue;
        mountPoint = point;
        mountRoot = root;
        return true;
    }
    return false;
}

int CgroupCpuLimit(const std::string& mountPoint, const std::string& path) {
    // A path that climbs out of the hierarchy is not followed.
    if (path.find("/..") != std::string::npos) return 0;
    std::string relative = path;
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    if (!relative.empty() && relative.front() != '/') return 0;
    int lowest = 0;
    for (;;) {
        const int cpus = CpusOfCpuMax(ReadSmallFile(mountPoint + relative + "/cpu.max"));
        if (cpus > 0 && (lowest == 0 || cpus < lowest)) lowest = cpus;
        if (relative.empty()) break;
        relative.erase(relative.rfind('/'));
    }
    return lowest;
}

int UsableCores() {
    int cores = AffinityCpus();
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    cores = std::clamp(cores, 1, kMostCpus);
    // The quota is read into a few small strings: with no memory even for those, the
    // affinity alone is the count.
    try {
        const int limit = CgroupQuotaCpus();
        return limit > 0 ? std::min(cores, limit) : cores;
    } catch (const std::bad_alloc&) {
        return cores;
    }
}

int CgroupQuotaCpus() {
    std::string mountPoint, mountRoot;
    std::string path = CgroupV2PathOf(ReadSmallFile("/proc/self/cgroup"));
    if (path.empty() || !CgroupV2MountOf(ReadSmallFile("/proc/self/mountinfo"), mountPoint, mountRoot)) return 0;
    // Inside a container the mount's root may be the process's own cgroup or one above it:
    // the path within the mount is what follows that root.
    if (mountRoot != "/") {
        const bool under = path.compare(0, mountRoot.size(), mountRoot) == 0 &&
                           (path.size() == mountRoot.size() || path[mountRoot.size()] == '/');
        if (!under) return 0;
        path.erase(0, mountRoot.size());
    }
    return CgroupCpuLimit(mountPoint, path);
}

}  // namespace platform
