// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exit statuses with which the guard program reports that it could not start the
// script, kept apart from every status a script run ends with: the tools' own (0 to 2),
// the shell's 126 and 127 for a program it cannot run or cannot find, and 128 + the
// number of a signal that ended it.

namespace platform {

inline constexpr int GUARD_MISUSED = 121;        // wrong arguments or no life pipe
inline constexpr int GUARD_NO_PROCESS = 122;     // no process could be created (fork failed)
inline constexpr int GUARD_NO_DESCRIPTOR = 123;  // no descriptor left for watching its child
inline constexpr int GUARD_NO_SHELL = 124;       // the script's interpreter could not be run

// True for a status that means the guard did not start the script.
inline bool IsGuardFailure(int status) { return status >= GUARD_MISUSED && status <= GUARD_NO_SHELL; }

}  // namespace platform
