// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the renderer commands of a page's parts side by side, as many at once as there are
// cores to take: the first needs none (the book's own core), each further one holds a core
// slot (see platform/CoreSlots.h), first those the caller took, while it runs and gives it
// back when it ends. Without a slot folder it runs up to `localLimit` at once. Slots that
// come free while parts run are taken for the parts still waiting. A termination request or the time limit ends every
// part at once; so does a part that ends without its PDF, since the page then fails anyway.
#include <functional>
#include <string>
#include <vector>

#include "platform/CoreSlots.h"
#include "tools/wkhtmltopdf/ChildProcess.h"
#include "tools/wkhtmltopdf/Sandbox.h"

namespace wrapper {

struct PartsRun {
    bool allEnded = false;  // every part ran to its end
    int interruptedBy = 0;  // the termination signal that ended the run
    bool timedOut = false;
    int failedPart = -1;       // the first part that ended without its PDF
    ChildResult failedResult;  // how that part ended
    int mostAtOnce = 0;        // the largest number of parts that ran at once
    std::string error;
    // Each part's time from its start to its end, and the processor time it and the
    // children it waited for took (the measure of what a part cost; a renderer inside the
    // sandbox is no such child, and shows none).
    std::vector<double> partSeconds, partCpuSeconds;
};

struct PartsPlan {
    std::vector<Command> commands;
    std::string slotFolder;                 // empty: no shared slots
    std::vector<platform::CoreSlot> cores;  // slots already taken for the parts
    int localLimit = 1;                     // parts at once without a slot folder
    int timeLimitSeconds = 0;
    // Whether part `index` left a complete PDF (asked once it has ended).
    std::function<bool(std::size_t index)> partDone;
};

PartsRun RunParts(PartsPlan plan);

// "parts' seconds 0.31 0.29, processor seconds 0.30 0.28": each part's time and processor
// time, in order (a sandboxed renderer's processor time is not seen: 0).
std::string PartTimes(const PartsRun& run);

}  // namespace wrapper
