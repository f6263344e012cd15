// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a program and sends it a termination request once it has reached a given point (for
// example: its hidden temporary folder exists), to see what it leaves behind when stopped.
#include <functional>
#include <string>
#include <vector>

namespace stoptest {

struct StoppedRun {
    bool reached = false;  // `reached` became true before the program ended
    int exitCode = -1;     // -1 when the program did not end normally
    std::string output;    // standard output and standard error together
};

// Starts argv[0] (a path); polls `reached` every few milliseconds for up to `waitSeconds`,
// then sends SIGTERM (also when the point was never reached) and waits for the program.
StoppedRun RunAndStop(const std::vector<std::string>& argv, const std::function<bool()>& reached, int waitSeconds);

// Whether `folder` holds an entry whose name starts with `prefix`.
bool HasEntryStartingWith(const std::string& folder, const std::string& prefix);

}  // namespace stoptest
