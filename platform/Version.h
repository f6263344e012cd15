// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's version, as the build names it (one place: the project's version in CMake).
namespace platform {
const char* ProgramVersion();
}
