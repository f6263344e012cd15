// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stop signals of the batch command (SIGINT, SIGTERM, SIGHUP) routed into a self-pipe,
// so that the main thread sees them in its poll instead of inside a signal handler.
#include <signal.h>

#include <iterator>

class StopSignalRoute {
public:
    StopSignalRoute() = default;
    ~StopSignalRoute();
    StopSignalRoute(const StopSignalRoute&) = delete;
    StopSignalRoute& operator=(const StopSignalRoute&) = delete;

    // Makes the pipe and installs the handlers (the old ones come back at destruction);
    // false when the pipe cannot be made.
    bool Open();
    // The end that becomes readable when a stop signal arrived; -1 before Open.
    int ReadEnd() const { return m_readEnd; }
    // Reads away the signals noted so far.
    void Drain() const;
    // Blocks (or unblocks) the stop signals in the calling thread. Threads created while
    // they are blocked inherit that, so that only the main thread ever runs the handler.
    static void Block(bool bBlock);

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    int m_readEnd = -1;
    int m_writeEnd = -1;
    bool m_bInstalled = false;
    struct sigaction m_old[std::size(kSignals)] = {};
};

// A pipe whose ends are non-blocking and closed on exec; false when it cannot be made.
bool MakeNonBlockingPipe(int& readEnd, int& writeEnd);
// Reads everything the non-blocking fd holds right now.
void DrainPipe(int fd);
