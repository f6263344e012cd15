// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words a front end shows for a job's state.
#include <cstdint>

// "Running...", "Stopped", "Finished" or "Failed" for the states a job is shown in;
// nullptr for the others (none, waiting, pausing), which show nothing new.
const char* JobStateText(int32_t state);
