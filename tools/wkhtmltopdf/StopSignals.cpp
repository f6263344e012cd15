// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace wrapper {

namespace {

// Polls for stop requests without handlers: a blocked signal stays pending, and sigpending sees it
// without consuming it.
sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}

}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopSet();
    // Must run before any thread starts: threads inherit this mask, and one left unblocked would
    // let the signal end the process.
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

bool StopRequested() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Keep this list equal to StopSet's: a signal only blocked there would go unnoticed.
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigismember(&pending, s) == 1) return true;
    }
    return false;
}

}  // namespace wrapper
