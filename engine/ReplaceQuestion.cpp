// SPDX-License-Identifier: GPL-3.0-or-later
// An output file that exists already: the replace question, asked one at a time across
// the batch's threads, and a job that ends with the existing file kept.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "engine/TomewrightEng.h"
#include "engine/WorkerThread.h"

using namespace worker_thread;

namespace {

const char kKeptExisting[] = "an output file of that name was already there and was kept";

}  // namespace

// An output counts as existing when it can be opened for reading.
bool TomewrightEng::OutputExists(const std::string& path) const {
    const int fd = OpenExistingOutput(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void TomewrightEng::FindExistingOutputs(const std::vector<std::string>& sources, const std::string& folder) {
    // Looked at outside the lock (a file system may be slow); only the book that owns an
    // output name would be asked about it.
    std::set<int32_t> existing;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string output = MakeOutputPath(sources[i], folder);
        if (!output.empty() && OutputExists(output)) existing.insert(static_cast<int32_t>(i));
    }
    std::lock_guard<std::mutex> lock(m_hLock);
    m_deferred.clear();
    m_unasked.clear();
    for (int32_t index : existing) {
        auto owner = m_batchOutputs.find(MakeOutputPath(sources[static_cast<size_t>(index)], folder));
        if (owner != m_batchOutputs.end() && owner->second == index) m_unasked.insert(index);
    }
}

bool TomewrightEng::QuestionTurnCame(int32_t index) const {
    // Its turn has come when no earlier book still waits for its answer; a book not among
    // them (nothing there as the batch began) never waits.
    return !m_unasked.contains(index) || *m_unasked.begin() == index;
}

void TomewrightEng::MarkAsked(int32_t index) {
    std::lock_guard<std::mutex> lock(m_hLock);
    m_unasked.erase(index);
}

// O_NONBLOCK keeps a FIFO of that name from holding the worker.
int TomewrightEng::OpenExistingOutput(const std::string& path) const {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool TomewrightEng::SettleExistingOutput(const Job& job, WorkerLife& life) {
    t_bReplaceAllowed = false;
    if (!OutputExists(job.output)) {
        MarkAsked(job.index);
        return true;
    }
    t_bReplaceAllowed = AskReplace(job.index, life);
    if (life.bOrphaned.load()) return false;
    MarkAsked(job.index);
    if (!t_bReplaceAllowed) {
        KeepExisting(job.index, kKeptExisting);
        return false;
    }
    return true;
}

bool TomewrightEng::AskReplace(int32_t index, WorkerLife& life) {
    // One question at a time, whatever the number of books converted at once. The turn
    // lives with the workers, not the engine, and a waiting job keeps checking whether
    // the engine is still there.
    std::unique_lock<std::mutex> turn(life.askTurn, std::defer_lock);
    while (!turn.try_lock()) {
        if (life.bOrphaned.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A batch that was stopped while this job waited for its turn asks nothing more.
    if (life.bOrphaned.load() || m_nState.load() != STATE_RUNNING) return false;
    // Without a callback, or with any answer but ANSWER_REPLACE, an existing output is kept.
    bool replace = RaiseEvent(EVENT_ASK_REPLACE, index, 0) == ANSWER_REPLACE;
    return replace && !life.bOrphaned.load();
}

void TomewrightEng::KeepExisting(int32_t index, const char* reason) {
    {
        std::lock_guard<std::mutex> lock(m_hLock);
        if (index < static_cast<int32_t>(m_items.size()) && m_nState.load() == STATE_RUNNING) {
            m_items[index]->bKept = true;
            m_items[index]->strReason = reason;
        }
    }
    SetItemState(index, STATE_STOPPED);
}

bool TomewrightEng::ReplaceAllowed() const { return OnWorkerThread() && t_nJob >= 0 && t_bReplaceAllowed; }

void TomewrightEng::ReportOutputKept() {
    if (OnWorkerThread() && t_nJob >= 0) t_bOutputKept = true;
}
