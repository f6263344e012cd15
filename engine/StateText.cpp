// SPDX-License-Identifier: GPL-3.0-or-later
// The words a front end shows for a job's state.
#include "engine/StateText.h"

#include "engine/EngineTypes.h"

const char* JobStateText(int32_t state) {
    switch (state) {
    case STATE_RUNNING: return "Running...";
    case STATE_STOPPED: return "Stopped";
    case STATE_FINISHED: return "Finished";
    case STATE_FAILED: return "Failed";
    default: return nullptr;
    }
}
