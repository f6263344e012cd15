// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a program without a shell, for the tests of the tools and the chain: its exit status,
// its output (each stream alone and both as they came), ended after a time limit.
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int exitCode = -1;  // -1 when the program could not be started, did not end normally or was ended
    bool timedOut = false;
    std::string out;     // standard output
    std::string err;     // standard error
    std::string output;  // both, in the order they came
    long peakKb = 0;     // RunMeasured: the program's largest resident memory
    double seconds = 0;  // and its time from start to end
};

// Runs argv[0] (a path, or a name looked up in PATH) with the given arguments, standard input
// from /dev/null, in a process group of its own, which is killed after `timeLimitSeconds`.
// `extraEnv` entries ("NAME=value") are added to this process's environment.
RunResult RunProgram(const std::vector<std::string>& argv, int timeLimitSeconds = 300,
                     const std::vector<std::string>& extraEnv = {});

// RunProgram through GNU time, which measures the program alone (a child of this big test
// process would count this process's memory as its own); `tempFile` takes the figures.
RunResult RunMeasured(const std::vector<std::string>& argv, const std::string& tempFile);

}  // namespace testsupport
