// SPDX-License-Identifier: GPL-3.0-or-later
// The last line of defence for the hidden scratch folder beside the EPUB: when the process
// ends in a way no destructor sees (poppler aborts when an allocation fails, an uncaught
// error, a crash, or a stop request that the current page does not let through in time),
// a signal handler removes the folder before the process goes. Only SIGKILL escapes it;
// the folder then sits beside the output, where whoever reserved that folder cleans up.
#pragma once

#include <atomic>
#include <string>

namespace pdf2epub {

// Names the folder to remove (one at a time); an empty path forgets it.
void GuardScratchFolder(const std::string& path);
// Removes the folder named and forgets it, with system calls only: it needs no memory, so it
// works when the work ended because memory ran out.
void RemoveGuardedScratchFolder();

// Installs the handlers. A termination request (SIGTERM, SIGINT, SIGHUP) sets `stop`, and
// if the work has not ended `graceSeconds` later the folder is removed and the process ends
// with status 1. An abort (poppler's answer to a failed allocation) removes the folder and
// ends with status 1; other fatal signals remove it and then take their usual course.
void InstallScratchGuard(std::atomic<bool>* stop, unsigned graceSeconds);

}  // namespace pdf2epub
