// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small layer that stands in for the operating-system services the program uses.
#include <cstdint>
#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string GetExecutablePath();
// The user's home folder ($HOME, else the password database); empty when unknown.
std::string GetHomeFolder();
// Per-user data folder: $XDG_DATA_HOME, else ~/.local/share. Not created.
std::string GetUserDataFolder();
// Milliseconds of a monotonic clock, as an unsigned 32-bit value (wraps).
uint32_t GetTickCount();
// Memory the system can give without swapping (MemAvailable), in bytes; 0 when unknown.
uint64_t GetAvailableMemory();
// One trace line to standard error (a line feed is added when missing), written only when
// traces are on: SetTraceEnabled(true), or TOMEWRIGHT_TRACE set to anything but "" or "0".
// Otherwise a trace goes nowhere, as a debugger's output does when no debugger listens.
void Trace(const std::string& line);
void SetTraceEnabled(bool enabled);
bool TraceEnabled();

}  // namespace platform
