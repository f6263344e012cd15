// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a thread of a batch knows of itself: the engine it works for, the job it converts
// and what became of that job's existing output. Shared by the engine's own source files.
#include <cstdint>

class TomewrightEng;

namespace worker_thread {

// The engine whose job this thread runs, and that job's index; both unset elsewhere.
inline thread_local const TomewrightEng* t_pEngine = nullptr;
inline thread_local int32_t t_nJob = -1;
// For that job: the user answered "replace"; the converter found the output taken.
inline thread_local bool t_bReplaceAllowed = false;
inline thread_local bool t_bOutputKept = false;
// Set on the worker thread that destroyed its own engine from a callback.
inline thread_local bool t_bDestroyedHere = false;

// Marks the calling thread as one of engine's workers for as long as it lives.
class WorkerThreadMark {
public:
    explicit WorkerThreadMark(const TomewrightEng* engine) { t_pEngine = engine; }
    ~WorkerThreadMark() {
        t_pEngine = nullptr;
        t_nJob = -1;
        t_bReplaceAllowed = false;
        t_bOutputKept = false;
    }
    WorkerThreadMark(const WorkerThreadMark&) = delete;
    WorkerThreadMark& operator=(const WorkerThreadMark&) = delete;
};

}  // namespace worker_thread
