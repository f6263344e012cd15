// SPDX-License-Identifier: GPL-3.0-or-later
// Counting how a batch ended for its books, and saying it.
#include "engine/BatchOutcome.h"

void BatchOutcome::Add(int32_t state, bool bKept, bool bWarning) {
    switch (state) {
    case STATE_FINISHED:
        ++finished;
        warnings += bWarning ? 1 : 0;
        break;
    case STATE_FAILED: ++failed; break;
    case STATE_STOPPED: ++(bKept ? kept : stopped); break;
    default: break;
    }
}

std::string BatchOutcome::Summary() const {
    std::string text = std::to_string(finished) + " converted, " + std::to_string(warnings) + " with warnings, " +
                       std::to_string(failed) + " failed, " + std::to_string(kept) + " kept";
    // A batch that ran to its end stopped nothing: the figure would only be noise there.
    if (stopped > 0) text += ", " + std::to_string(stopped) + " stopped";
    return text;
}

std::array<BatchOutcome::Figure, 5> BatchOutcome::Figures() const {
    return {{{"finished", finished}, {"warnings", warnings}, {"failed", failed}, {"kept", kept}, {"stopped", stopped}}};
}

BatchOutcome CountOutcome(const std::vector<ConvertItem>& items) {
    BatchOutcome outcome;
    for (const ConvertItem& item : items) outcome.Add(item);
    return outcome;
}
