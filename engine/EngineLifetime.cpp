// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting for the worker thread, and an engine destroyed from a callback on one of its own
// worker threads: that thread cannot wait for itself, so the batch's other threads are
// stopped and waited for, and every thread returns without touching the engine again.
#include <chrono>

#include "engine/TomewrightEng.h"
#include "engine/WorkerThread.h"

using namespace worker_thread;

bool TomewrightEng::OnWorkerThread() const { return t_pEngine == this; }

bool TomewrightEng::JoinFinishedWorker() {
    if (!m_hThread.joinable()) return true;
    if (OnWorkerThread()) return false;
    int32_t state = m_nState.load();
    if (m_bWorkerActive.load() && (state == STATE_RUNNING || state == STATE_PAUSING)) return false;
    // The batch has ended; at most the worker's last few steps remain.
    m_hThread.join();
    return true;
}

void TomewrightEng::WaitForWorker() {
    if (!m_hThread.joinable()) return;
    if (!OnWorkerThread()) {
        m_hThread.join();
        return;
    }
    // Destroyed from inside one of its own workers (a callback deleted the engine): that
    // thread cannot wait for itself. The other worker threads are stopped and waited for
    // until none of them touches the engine any more; every worker sees the mark and
    // returns without touching it again.
    t_bDestroyedHere = true;
    m_pLife->bOrphaned.store(true);
    m_nState.store(STATE_PAUSING);
    while (m_nBusyThreads.load() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_hThread.detach();
}

void TomewrightEng::LeaveBatch() {
    // The thread that destroyed the engine was already counted out by the destructor.
    if (!t_bDestroyedHere) m_nBusyThreads.fetch_sub(1);
}
