// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the external tools live: the folder "core" beside the running executable.
#include <string>

// Folder of the running executable + "/core/" + name (name may be null: the tool folder
// itself, ending in '/').
std::string GetToolPath(const char* name);
