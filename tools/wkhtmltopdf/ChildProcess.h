#pragma once
// Starts a program with a given environment and waits for it. While waiting, a termination
// signal to this process ends the child first; a time limit ends a child that hangs.
#include <string>
#include <vector>

namespace wrapper {

struct ChildResult {
    bool started = false;
    bool exited = false;      // ended normally (exitCode is valid)
    int exitCode = -1;
    bool timedOut = false;
    int interruptedBy = 0;    // the signal this process received while waiting, if any
};

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int timeLimitSeconds, bool quiet, std::string& error);

}  // namespace wrapper
