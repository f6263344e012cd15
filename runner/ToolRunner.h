// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool runner: one tool command line run by /bin/sh from a self-deleting script in the
// scratch folder, its console output forwarded while it runs. Knows nothing of the engine:
// the caller says whether to go on and takes the output.
#include <cstdint>
#include <functional>
#include <string>

class ScratchReservation;

// How long RunTool waits for the tool between two looks at the engine state (ms).
inline constexpr int TOOL_POLL_MS = 500;
// How long a stopped tool's process group gets after SIGTERM before SIGKILL (ms).
inline constexpr int TOOL_STOP_GRACE_MS = 1000;
// The largest piece of output handed to OnToolOutput at once (a NUL follows it).
inline constexpr int TOOL_OUTPUT_CHUNK = 4096;

// Writes the script for one command into folder, which it reserves ("tomewright" + tick),
// and returns its path (folder + '/' + the folder's name + ".sh"), or "" (errno set) when
// it cannot be written. Five lines: the UTF-8 locale, an empty line, the command
// unchanged, an empty line, and the removal of the script itself.
std::string WriteToolScript(const std::string& command, ScratchReservation& folder);

// Receives each NUL-terminated chunk (at most TOOL_OUTPUT_CHUNK bytes) of a tool's output.
using ToolOutputSink = std::function<void(const char* text)>;
// Asked at every poll whether the tool may go on running.
using KeepRunning = std::function<bool()>;

// Reads what is ready on the non-blocking read end fd and hands it to sink in chunks, in
// order, stopping after maxChunks so that a chatty tool cannot hold up the stop checks.
// Returns false once the pipe has reached its end (every writer has closed it).
bool PumpToolOutput(int fd, const ToolOutputSink& sink, int maxChunks);

// What one tool run may use; 0 means no limit.
struct ToolLimits {
    int64_t nWallClockMs = 0;  // then the tool is ended as on a stop
    // Each process of the tool (not all together): its private memory, and all it maps,
    // shared memory included.
    uint64_t nMemoryBytes = 0;
    uint64_t nAddressSpaceBytes = 0;
};

enum class ToolEnd {
    Ended,       // the tool ran to its end, whatever its exit status
    Stopped,     // keepRunning() turned false
    TimedOut,    // the wall-clock limit was reached
    NotStarted,  // no script could be written, no process started, or the guard could not start it
};

struct ToolRunResult {
    ToolEnd end = ToolEnd::NotStarted;
    int nExitStatus = -1;  // of the script when it Ended (128 + signal for a signal)
    // NotStarted: why, as a whole phrase, e.g. "the scratch folder could not be used: No space
    // left on device", "no more processes can be started: Resource temporarily unavailable"
    std::string strProblem;
};

// Runs command through a script, forwarding its output to sink, until it ends, the
// wall-clock limit is reached or keepRunning() turns false (then the tool and everything
// it started are ended). The tool and everything it started are also ended when this
// program dies, however it dies. Every descriptor is local to this run.
ToolRunResult RunToolCommand(const std::string& command, const KeepRunning& keepRunning, const ToolOutputSink& sink,
                             const ToolLimits& limits = {});
