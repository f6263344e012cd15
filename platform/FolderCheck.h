// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a folder can take new files, asked before any work is done for it.
#include <string>

namespace platform {

// "" when a file can be created, written and removed in folder; otherwise the system's
// own reason, e.g. "No such file or directory", "Permission denied", "Read-only file
// system" or "No space left on device". Leaves nothing behind.
std::string FolderWriteProblem(const std::string& folder);

}  // namespace platform
