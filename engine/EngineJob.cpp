// SPDX-License-Identifier: GPL-3.0-or-later
// One job of a batch on the thread that converts it: taking it from the list, its steps
// from running to its final state, and what the converter records about it meanwhile.
#include "engine/TomewrightEng.h"
#include "engine/WorkerThread.h"
#include "platform/Platform.h"

using namespace worker_thread;

namespace {

const char kSameOutputName[] = "another book in this batch has the same output name";
const char kPathTooLong[] = "the output file's path is too long for the file system";
const char kKeptAppeared[] = "an output file of that name appeared meanwhile and was kept";

}  // namespace

TomewrightEng::Take TomewrightEng::TakeNextJob(Job& job) {
    std::lock_guard<std::mutex> lock(m_hLock);
    // A job set aside goes first once its question's turn has come.
    for (auto it = m_deferred.begin(); it != m_deferred.end(); ++it) {
        if (QuestionTurnCame(it->index)) {
            job = std::move(*it);
            m_deferred.erase(it);
            return Take::Taken;
        }
    }
    while (m_nNextJob < static_cast<int32_t>(m_items.size())) {
        // Books listed when the batch began go in the batch's order; books added since then
        // follow in list order.
        job.index = m_nNextJob < static_cast<int32_t>(m_batchOrder.size()) ? m_batchOrder[m_nNextJob] : m_nNextJob;
        ++m_nNextJob;
        ConvertItem& item = *m_items[job.index];
        job.source = item.strSource;
        job.output = MakeOutputPath(job.source, m_strOutputFolder);
        item.strOutput = job.output;
        item.strReason.clear();
        item.bKept = false;
        item.check = CheckFigures();
        item.nConvertMs = 0;
        item.bWarning = false;
        item.strWarning.clear();
        job.bSameOutputAsEarlier = !job.output.empty() && !ClaimOutputName(job.output, job.index);
        if (QuestionTurnCame(job.index)) return Take::Taken;
        m_deferred.push_back(std::move(job));
    }
    return m_deferred.empty() ? Take::None : Take::Wait;
}

void TomewrightEng::RunJob(const Job& job, WorkerLife& life) {
    SetItemState(job.index, STATE_RUNNING);
    // The state event's callback may have destroyed the engine, so no member may be touched after
    // it.
    if (life.bOrphaned.load()) return;

    if (job.output.empty()) {
        platform::Trace("Output path too long for the file system: " + job.source);
        // Set before the state, so that a callback told of the failure can already read the
        // reason.
        SetFailureReason(kPathTooLong);
        SetItemState(job.index, STATE_FAILED);
        return;
    }
    if (job.bSameOutputAsEarlier) {
        SetFailureReason(kSameOutputName);
        SetItemState(job.index, STATE_FAILED);
        return;
    }
    if (!SettleExistingOutput(job, life)) return;

    // Cleared for each job; a leftover mark would turn this job's plain failure into a kept
    // output.
    t_bOutputKept = false;
    bool converted = Convert(job.source, job.output);
    t_bReplaceAllowed = false;
    if (!converted && t_bOutputKept) {
        KeepExisting(job.index, kKeptAppeared);
        return;
    }
    int32_t finalState = STATE_FINISHED;
    // Convert also returns false when Stop interrupts it, which is no failure of the book. A
    // conversion that succeeds despite the stop still counts as finished.
    if (!converted) finalState = m_nState.load() == STATE_RUNNING ? STATE_FAILED : STATE_STOPPED;
    SetItemState(job.index, finalState);
}

void TomewrightEng::SetOutputCheck(const CheckFigures& check, int64_t convertMs, const std::string& warning) {
    if (!OnWorkerThread() || t_nJob < 0) return;
    std::lock_guard<std::mutex> lock(m_hLock);
    if (t_nJob < static_cast<int32_t>(m_items.size())) {
        ConvertItem& item = *m_items[t_nJob];
        item.check = check;
        item.nConvertMs = convertMs;
        item.bWarning = !warning.empty();
        item.strWarning = warning;
    }
}

void TomewrightEng::SetFailureReason(const std::string& reason) {
    if (!OnWorkerThread() || t_nJob < 0) return;
    std::lock_guard<std::mutex> lock(m_hLock);
    if (t_nJob < static_cast<int32_t>(m_items.size())) m_items[t_nJob]->strReason = reason;
}
