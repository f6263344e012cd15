// SPDX-License-Identifier: GPL-3.0-or-later
// The tool folder beside the running executable.
#include "workspace/ToolPath.h"

#include "platform/Platform.h"

std::string GetToolPath(const char* name) {
    std::string path = platform::GetExecutablePath();
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(slash);
    path += "/core/";
    if (name) path += name;
    return path;
}
