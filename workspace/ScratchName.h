// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user scratch folder and the names reserved in it.
#include <string>

// The scratch folder: $XDG_DATA_HOME or ~/.local/share, + "/Tomewright"; not created.
// Empty when the data folder is unknown.
std::string GetScratchFolder();
// Scratch folder ($XDG_DATA_HOME or ~/.local/share, + "/Tomewright", mode 0700) + '/' +
// prefix + tick. The name is reserved across processes: a folder of that name is created
// exclusively (the tick number moves on while the name is taken), and its user removes it.
// Empty when no name can be made. Use ScratchReservation: a folder nobody holds locked
// counts as a dead instance's leftover.
std::string MakeScratchName(const std::string& prefix);
