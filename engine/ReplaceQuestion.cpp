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

// O_NONBLOCK keeps a FIFO of that name from holding the worker.
int TomewrightEng::OpenExistingOutput(const std::string& path) const {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool TomewrightEng::SettleExistingOutput(const Job& job, WorkerLife& life) {
    t_bReplaceAllowed = false;
    // An output counts as existing when it can be opened for reading.
    const int fd = OpenExistingOutput(job.output);
    if (fd < 0) return true;
    ::close(fd);
    t_bReplaceAllowed = AskReplace(job.index, life);
    if (life.bOrphaned.load()) return false;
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
