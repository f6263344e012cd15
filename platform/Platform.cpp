// SPDX-License-Identifier: GPL-3.0-or-later
// Executable path, home and data folders, tick count and trace output on Linux.
#include "platform/Platform.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

// An unset variable and an empty one both come back as "", so an empty HOME falls through to the
// password database.
std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The home folder from the password database, for sessions without $HOME.
std::string HomeFromPasswordDatabase() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 is then only a starting size, since
    // ERANGE below doubles the buffer and asks again.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A user without an entry leaves result null even when the call succeeds. pw_dir points into
    // buffer, so it is copied into the returned string before buffer goes.
    if (!result || !result->pw_dir) return {};
    return result->pw_dir;
}

}  // namespace

std::string GetExecutablePath() {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : target.string();
}

std::string GetHomeFolder() {
    std::string home = EnvValue("HOME");
    if (!home.empty()) return home;
    return HomeFromPasswordDatabase();
}

std::string GetUserDataFolder() {
    // Relative values of XDG_DATA_HOME are invalid and must be ignored.
    std::string dataHome = EnvValue("XDG_DATA_HOME");
    if (!dataHome.empty() && dataHome.front() == '/') return dataHome;
    std::string home = GetHomeFolder();
    if (home.empty()) return {};
    // A HOME of "/" becomes empty here and gives "/.local/share", not "//.local/share".
    if (home.back() == '/') home.pop_back();
    return home + "/.local/share";
}

uint32_t GetTickCount() {
    auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    // Wraps after 2^32 ms, about 49.7 days. Unsigned subtraction still gives the time passed: from
    // 4294967290 to 4 is 10 ms.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

uint64_t GetAvailableMemory() {
    FILE* meminfo = std::fopen("/proc/meminfo", "re");
    if (!meminfo) return 0;
    char line[256];
    uint64_t kib = 0;
    while (std::fgets(line, sizeof line, meminfo)) {
        unsigned long long value = 0;
        // The result counts converted values, so 1 means that the label matched and a number
        // followed it.
        if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
            kib = value;
            break;
        }
    }
    std::fclose(meminfo);
    // The kernel's "kB" here are units of 1024 bytes; with no matching line, kib is still 0, which
    // means unknown.
    return kib * 1024;
}

namespace {
std::atomic<bool> s_traceForced{false};
}  // namespace

void SetTraceEnabled(bool enabled) { s_traceForced = enabled; }

bool TraceEnabled() {
    // The flag can only add traces: after SetTraceEnabled(false) the environment variable still
    // decides.
    if (s_traceForced) return true;
    const std::string value = EnvValue("TOMEWRIGHT_TRACE");
    return !value.empty() && value != "0";
}

void Trace(const std::string& line) {
    if (!TraceEnabled()) return;
    // One write() per line keeps lines from different threads apart.
    std::string text = line;
    if (text.empty() || text.back() != '\n') text += '\n';
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        // A write may take only part of the text, so the loop goes on from there; an error other
        // than EINTR drops the rest.
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace platform
