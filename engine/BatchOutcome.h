// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a batch ended for its books, counted once for every front end and the report: the
// figures, the one sentence that sums them up and the JSON key of each figure.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineTypes.h"

struct BatchOutcome {
    int32_t finished = 0;
    int32_t warnings = 0;  // of the finished books, those that need a look
    int32_t failed = 0;
    int32_t kept = 0;     // stopped because an existing output was kept
    int32_t stopped = 0;  // stopped before they were done

    // Counts one book by its final state; books in any other state (none, waiting, running,
    // pausing) are not counted.
    void Add(int32_t state, bool bKept, bool bWarning);
    void Add(const ConvertItem& item) { Add(item.nState, item.bKept, item.bWarning); }
    // Books that came to an end of their own: every counted book.
    int32_t Done() const { return finished + failed + kept + stopped; }

    // "9 converted, 1 with warnings, 2 failed, 1 kept", with ", 3 stopped" when any were.
    std::string Summary() const;

    // Each figure with its JSON key, in the order of the summary: "finished", "warnings",
    // "failed", "kept", "stopped".
    struct Figure {
        const char* key;
        int32_t value;
    };
    std::array<Figure, 5> Figures() const;
};

BatchOutcome CountOutcome(const std::vector<ConvertItem>& items);
