// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers for the tests of several folders: temporary folders, environment
// overrides, file contents, the descriptors of this process.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "tests/support/StandInEpub.h"
#include "tests/support/TempDir.h"

namespace testsupport {

using ::TempDir;

// Sets an environment variable (or removes it for nullopt) and restores it at the end.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Names in a folder (not recursive), sorted; empty when it does not exist.
inline std::set<std::string> ListFolder(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// The descriptors open in this process.
inline std::set<int> OpenDescriptors() {
    std::set<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            int fd = std::atoi(entry->d_name);
            if (fd != own) fds.insert(fd);
        }
        closedir(dir);
    }
    return fds;
}

// Waits until a file exists (for a stand-in tool to report in); false after timeoutMs.
inline bool WaitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Folder of the running test executable.
inline std::string ExecutableFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

}  // namespace testsupport
