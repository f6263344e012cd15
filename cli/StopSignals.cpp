// SPDX-License-Identifier: GPL-3.0-or-later
// Routing the stop signals into a self-pipe.
#include "cli/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Write end of the self-pipe through which the signal handler wakes the main thread.
volatile sig_atomic_t s_signalWrite = -1;

// Does nothing but write(), which is async-signal-safe, and restores errno because the interrupted
// code may be about to read it.
void OnStopSignal(int) {
    int saved = errno;
    if (s_signalWrite >= 0) {
        // The pipe is non-blocking: when full, the write fails at once, and the bytes already
        // there still wake the reader.
        ssize_t ignored = write(s_signalWrite, "s", 1);
        (void)ignored;
    }
    errno = saved;
}

}  // namespace

bool MakeNonBlockingPipe(int& readEnd, int& writeEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

void DrainPipe(int fd) {
    char buffer[64];
    // Ends when read() returns -1 on an empty pipe; a blocking descriptor would hang here.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

bool StopSignalRoute::Open() {
    if (!MakeNonBlockingPipe(m_readEnd, m_writeEnd)) return false;
    // Set before the handlers are installed, so that the first signal already finds the pipe.
    s_signalWrite = m_writeEnd;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &m_old[i]);
    m_bInstalled = true;
    return true;
}

StopSignalRoute::~StopSignalRoute() {
    if (m_bInstalled) {
        // The old handlers return before the pipe closes, or a late signal could write to a closed
        // descriptor.
        for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &m_old[i], nullptr);
        s_signalWrite = -1;
    }
    if (m_writeEnd >= 0) close(m_writeEnd);
    if (m_readEnd >= 0) close(m_readEnd);
}

void StopSignalRoute::Drain() const { DrainPipe(m_readEnd); }

void StopSignalRoute::Block(bool bBlock) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    pthread_sigmask(bBlock ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
