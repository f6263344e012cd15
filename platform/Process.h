#pragma once
// Child processes for the tool runner: a shell script started in a process group of its
// own, watched without blocking, and ended together with everything it started.
#include <sys/types.h>

#include <string>

namespace platform {

// Creates a pipe whose two ends are close-on-exec and numbered above 2, so that they can
// never be mistaken for a closed standard descriptor. false (and both -1) on failure.
bool MakePipe(int& readEnd, int& writeEnd);

// Starts "/bin/sh scriptPath" in a new process group with the program's environment.
// The child gets inputFd as standard input and outputFd as standard output and error
// (/dev/null for a -1), default signal handling, an empty signal mask and no other
// descriptor of this process. Returns the child's pid (also its process group), or -1.
pid_t SpawnShellScript(const std::string& scriptPath, int inputFd, int outputFd);

// Opens a descriptor that becomes readable when the child ends (pidfd); -1 when the
// system has none, in which case callers poll HasExited.
int OpenExitNotifier(pid_t pid);

// True when the child has ended (or cannot be waited for). Does not reap it, so that its
// pid and process group stay reserved until ReapProcessGroup.
bool HasExited(pid_t pid);

// True while a process of the group is running (ended processes not yet reaped do not count).
bool ProcessGroupAlive(pid_t group);

// Ends the child's process group: SIGTERM, then SIGKILL to whatever is left once the
// whole group has ended or graceMs have passed. Returns when nothing of the group runs
// any more (or a second later at most) and the child is reaped.
void EndProcessGroup(pid_t pid, int graceMs);

// After the child has ended by itself: kills what it left running in its group, waits
// for that to go as above, and reaps the child.
void ReapProcessGroup(pid_t pid);

}  // namespace platform
