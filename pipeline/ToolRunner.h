#pragma once
// The tool runner: one tool command line run by /bin/sh from a self-deleting script in the
// scratch folder, its console output forwarded to the engine while it runs.
// RunTool itself is a member of TomewrightEng (engine/TomewrightEng.h), defined here.
#include <string>

class TomewrightEng;

// How long RunTool waits for the tool between two looks at the engine state (ms).
inline constexpr int TOOL_POLL_MS = 500;
// How long a stopped tool's process group gets after SIGTERM before SIGKILL (ms).
inline constexpr int TOOL_STOP_GRACE_MS = 1000;
// The largest piece of output handed to OnToolOutput at once (a NUL follows it).
inline constexpr int TOOL_OUTPUT_CHUNK = 4096;

// Writes the script for one command and returns its path (MakeScratchName("tomewright")
// + ".sh"; the folder of the name without ".sh" stays reserved until the run is over),
// or "" when it cannot be written. Five lines: the UTF-8 locale, an empty line, the
// command unchanged, an empty line, and the removal of the script itself.
std::string WriteToolScript(const std::string& command);

// Reads what is ready on the non-blocking read end fd and hands it to the engine's
// TakeToolOutput (its own record, then OnToolOutput) in NUL-terminated chunks of at most
// TOOL_OUTPUT_CHUNK bytes, in order, stopping after maxChunks so that a chatty tool cannot
// hold up the engine checks.
// Returns false once the pipe has reached its end (every writer has closed it).
bool PumpToolOutput(int fd, TomewrightEng& engine, int maxChunks);
