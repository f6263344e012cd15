// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Child processes for the tool runner: a shell script started in a process group of its
// own under a small guard process, watched without blocking, and ended together with
// everything it started - also when this program dies without a chance to clean up.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

// Creates a pipe whose two ends are close-on-exec and numbered above 2, so that they can
// never be mistaken for a closed standard descriptor. false (and both -1) on failure.
bool MakePipe(int& readEnd, int& writeEnd);

// What a started script may use, and how it is stopped.
struct ChildLimits {
    // Bounds per process, which every process the script starts inherits; 0: none.
    uint64_t nMemoryBytes = 0;        // data segment and private writable mappings (RLIMIT_DATA)
    uint64_t nAddressSpaceBytes = 0;  // every mapping, shared memory included (RLIMIT_AS)
    // How long the processes get between SIGTERM and SIGKILL when the script is stopped.
    int nStopGraceMs = 1000;
};

// Starts "/bin/sh scriptPath" with the program's environment, in a new process group led
// by a guard process (the tomewright-guard program, started without copying this one).
// The script gets inputFd as standard input and outputFd as standard output and error
// (/dev/null for a -1), default signal handling, an empty signal mask, the limits and no
// other descriptor of this process. Every process the script starts stays below the guard,
// whatever group or session it moves to; none outlives the guard's end. The guard ends
// with the script's exit status (128 + signal number when a signal ended it) once it has
// killed what the script left running, with a status of GuardStatus.h when it could not
// start the script, and kills everything at once when lifeFd - the read end of a pipe
// whose write end only this program holds - reports that the write end has gone, that
// is, when this program has died. Returns the guard's pid (also the process group), or -1
// with errno set (ENOENT or EACCES: no guard program).
// clearFd (-1: none) is the write end of a pipe on which the guard writes one byte as it
// ends when it has seen every process below it gone; GuardLeftNothing reads it.
pid_t SpawnShellScript(const std::string& scriptPath, int inputFd, int outputFd, int lifeFd,
                       const ChildLimits& limits = {}, int clearFd = -1);

// After the guard has ended: whether it said, on the pipe whose write end was its clearFd
// (clearRead, the read end, non-blocking or not), that nothing of the run is left. false
// when it gave up on a process that would not go, or said nothing.
bool GuardLeftNothing(int clearRead);

// The guard program: tomewright-guard beside the running executable, else the one that
// TOMEWRIGHT_GUARD names (for tests and benchmarks, which live elsewhere in a build tree).
const std::string& GuardProgram();

// Opens a descriptor that becomes readable when the child ends (pidfd); -1 when the
// system has none, in which case callers poll ChildState.
int OpenExitNotifier(pid_t pid);

enum class ChildStatus {
    Running,
    Exited,  // ended, not reaped: its pid still names its process group
    Gone,    // not (or no longer) a child of ours: its pid may belong to others by now
};

// Where the child stands, without reaping it, so that its pid and process group stay
// reserved until ReapProcessGroup. Interrupted waits are retried.
ChildStatus ChildState(pid_t pid);

// The exit status of an ended child that has not been reaped (see SpawnShellScript);
// -1 when it is unknown.
int ExitStatus(pid_t pid);

// True while a process of the group is running (ended processes not yet reaped do not count).
bool ProcessGroupAlive(pid_t group);

// Stops the child: its guard sends SIGTERM to every process of the script, and SIGKILL to
// whatever is left once all have ended or the stop grace (see ChildLimits) has passed.
// Waits graceMs and a second more for the guard; a guard that is not done by then is
// killed with its process group. Returns when nothing of the group runs any more (or a
// second later at most) and the child is reaped. A child that is Gone is left alone: its
// group may be someone else's.
void EndProcessGroup(pid_t pid, int graceMs);

// After the child has ended by itself (the guard has killed what the script left): kills
// what is left in its group, waits for that to go as above, and reaps the child. Does
// nothing for a child that is Gone. With groupClear (the guard said it left nothing, see
// GuardLeftNothing) the group holds only the ended guard, and there is nothing to wait for.
void ReapProcessGroup(pid_t pid, bool groupClear = false);

}  // namespace platform
