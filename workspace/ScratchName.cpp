// SPDX-License-Identifier: GPL-3.0-or-later
// The scratch folder and exclusive scratch names in it.
#include "workspace/ScratchName.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

#include "platform/Platform.h"

namespace {

const char kScratchFolderName[] = "/Tomewright";
// How many numbers MakeScratchName tries past the tick before it gives up.
const uint32_t kMaxScratchAttempts = 100000;

// Creates every missing level of an absolute folder path with mode 0700. True when the
// folder exists afterwards.
bool MakeFolderTree(const std::string& folder) {
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        std::string level = folder.substr(0, pos);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string GetScratchFolder() {
    std::string dataFolder = platform::GetUserDataFolder();
    if (dataFolder.empty() || dataFolder.front() != '/') return {};
    return dataFolder + kScratchFolderName;
}

std::string MakeScratchName(const std::string& prefix) {
    std::string scratch = GetScratchFolder();
    if (scratch.empty() || !MakeFolderTree(scratch)) return {};

    // The name is reserved by creating a folder of that name: mkdir is exclusive, so two
    // threads or processes never get the same name. While a name is taken, the number
    // moves on by one.
    uint32_t tick = platform::GetTickCount();
    for (uint32_t attempt = 0; attempt < kMaxScratchAttempts; ++attempt, ++tick) {
        std::string name = scratch + "/" + prefix + std::to_string(static_cast<int32_t>(tick));
        if (::mkdir(name.c_str(), 0700) == 0) return name;
        if (errno != EEXIST) return {};
    }
    return {};
}
