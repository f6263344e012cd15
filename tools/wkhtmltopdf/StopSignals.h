// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wrapper takes termination requests (SIGTERM, SIGINT, SIGHUP) only where it can act on
// them: they stay blocked for its whole run and are looked at between its steps (and while
// it waits for the renderer), so that every way out removes its private folder.
namespace wrapper {

// Blocks the signals for this process; children started by RunChild get them unblocked.
void BlockStopSignals();

// Whether a termination request has arrived (it stays pending).
bool StopRequested();

}  // namespace wrapper
