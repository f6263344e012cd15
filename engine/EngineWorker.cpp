// SPDX-License-Identifier: GPL-3.0-or-later
// A batch from start to end: Start and Stop, the worker thread that takes the jobs and,
// when books are converted side by side, the job threads it starts and joins, and the end
// of a batch that was stopped.
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/TomewrightEng.h"
#include "engine/WorkerThread.h"
#include "platform/Platform.h"
#include "platform/UsableCores.h"
#include "workspace/ScratchReservation.h"

using namespace worker_thread;

namespace {

// How often a job waiting for a core looks again.
constexpr auto kCoreWait = std::chrono::milliseconds(20);

}  // namespace

std::thread TomewrightEng::CreateWorkerThread(std::function<void()> body) { return std::thread(std::move(body)); }

bool TomewrightEng::Start() {
    if (!JoinFinishedWorker()) return false;

    m_nState.store(STATE_RUNNING);
    RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_RUNNING);

    m_bWorkerActive.store(true);
    m_nBusyThreads.store(1);
    try {
        // Under the lock, which the worker takes first: it sees m_hThread as assigned.
        std::lock_guard<std::mutex> lock(m_hLock);
        m_hThread = CreateWorkerThread([this, life = m_pLife] { ThreadProc(this, life.get()); });
    } catch (const std::exception& error) {
        // Without a worker nobody would ever end the batch: end it here as stopped.
        m_nBusyThreads.store(0);
        m_bWorkerActive.store(false);
        platform::Trace(std::string("Convert could not start its worker thread: ") + error.what());
        m_nState.store(STATE_STOPPED);
        RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_STOPPED);
        return false;
    }
    return true;
}

void TomewrightEng::Stop() {
    // Compare-and-swap: a stop either lands while the batch runs or not at all, never
    // after the worker has already declared the batch finished.
    int32_t expected = STATE_RUNNING;
    if (m_nState.compare_exchange_strong(expected, STATE_PAUSING)) RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_PAUSING);
}

void TomewrightEng::SetParallelJobs(int32_t count) { m_nParallelJobs.store(count < 0 ? 0 : count); }

int32_t TomewrightEng::DefaultParallelJobs() {
    int32_t cores = platform::UsableCores();
    if (cores < 1) cores = 1;
    uint64_t available = platform::GetAvailableMemory();
    if (available > 0) {
        int32_t fit = static_cast<int32_t>(std::min<uint64_t>(available / JOB_MEMORY_BUDGET, 1024));
        if (fit < cores) cores = fit;
    }
    return cores < 1 ? 1 : cores;
}

std::vector<int32_t> TomewrightEng::BatchOrder(const std::vector<std::string>& sources, int32_t slots) {
    std::vector<int32_t> order(sources.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    if (slots <= 1) return order;
    // Side by side, the largest books start first: a large book started last would leave
    // the other slots idle while it alone runs on. Books of equal size keep list order.
    std::vector<uintmax_t> sizes;
    for (const std::string& source : sources) {
        std::error_code ec;
        uintmax_t size = std::filesystem::file_size(source, ec);
        sizes.push_back(ec ? 0 : size);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return sizes[a] > sizes[b]; });
    return order;
}

int TomewrightEng::ThreadProc(TomewrightEng* pEngine, WorkerLife* pLife) {
    if (pEngine && pLife) pEngine->Run(*pLife);
    return 0;
}

int32_t TomewrightEng::BatchSlots() const {
    int32_t count = m_nParallelJobs.load();
    return count > 0 ? count : DefaultParallelJobs();
}

void TomewrightEng::Run(WorkerLife& life) {
    WorkerThreadMark mark(this);
    {
        // Waits until Start has stored this thread's handle.
        std::lock_guard<std::mutex> lock(m_hLock);
    }
    // Every batch converts the whole list again.
    for (int32_t i = 0; i < GetItemCount(); ++i) {
        SetItemState(i, STATE_WAITING);
        if (life.bOrphaned.load()) return;
    }
    const int32_t slots = BatchSlots();
    std::string outputFolder;
    std::vector<std::string> sources;
    {
        std::lock_guard<std::mutex> lock(m_hLock);
        outputFolder = m_strOutputFolder;
        for (const auto& item : m_items) sources.push_back(item->strSource);
    }
    std::vector<int32_t> order = BatchOrder(sources, slots);
    {
        std::lock_guard<std::mutex> lock(m_hLock);
        m_nNextJob = 0;
        m_batchOrder = std::move(order);
        AssignOutputNames(sources, outputFolder);
    }
    FindExistingOutputs(sources, outputFolder);
    PrepareBatch(outputFolder);
    // One core slot per book at once; the batch's tools share what its books leave free.
    ScratchReservation cores;
    if (cores.Reserve("cores") && platform::CreateCoreSlots(cores.Path(), slots))
        m_strCoreSlots = cores.Path();
    else
        platform::Trace("Convert shares no cores with its tools: no folder for the core slots");

    // This thread converts too; with one slot it is the only one, as in a plain loop.
    std::vector<std::thread> helpers;
    for (int32_t slot = 1; slot < slots && slot < GetItemCount(); ++slot) {
        m_nBusyThreads.fetch_add(1);
        try {
            helpers.emplace_back([this, &life] {
                WorkerThreadMark helperMark(this);
                RunJobs(life);
                LeaveBatch();  // the helper's last touch of the engine
            });
        } catch (const std::exception& error) {
            // Fewer books side by side is still a batch.
            m_nBusyThreads.fetch_sub(1);
            platform::Trace(std::string("Convert runs fewer books at once: ") + error.what());
            break;
        }
    }
    RunJobs(life);
    // Counted out while it waits: a helper may destroy the engine meanwhile, and then
    // waits for every other thread to be out.
    LeaveBatch();
    for (std::thread& helper : helpers) helper.join();
    if (!life.bOrphaned.load()) m_strCoreSlots.clear();
    // The batch ends only after the last running job has ended.
    if (life.bOrphaned.load()) return;
    m_nBusyThreads.fetch_add(1);

    int32_t expected = STATE_RUNNING;
    if (m_nState.compare_exchange_strong(expected, STATE_FINISHED))
        RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_FINISHED);
    else
        EndStoppedBatch(life);
    if (life.bOrphaned.load()) return;

    m_nBusyThreads.fetch_sub(1);
    m_bWorkerActive.store(false);  // the very last step: the worker touches nothing after it
}

bool TomewrightEng::TakeCoreForJob(platform::CoreSlot& core, WorkerLife& life) {
    while (!life.bOrphaned.load() && m_nState.load() == STATE_RUNNING) {
        {
            std::lock_guard<std::mutex> lock(m_hLock);
            if (m_nNextJob >= static_cast<int32_t>(m_items.size()) && m_deferred.empty()) return false;
        }
        if (m_strCoreSlots.empty() || core.TryTake(m_strCoreSlots)) return true;
        std::this_thread::sleep_for(kCoreWait);
    }
    return false;
}

void TomewrightEng::RunJobs(WorkerLife& life) {
    while (m_nState.load() == STATE_RUNNING) {
        // The book's own core, held while it is converted.
        platform::CoreSlot core;
        if (!TakeCoreForJob(core, life)) break;
        Job job;
        const Take take = TakeNextJob(job);
        if (take == Take::None) break;
        if (take == Take::Wait) {
            // Only books waiting for an earlier book's answer are left: their core is free
            // for the tools of the books still converted meanwhile.
            core.Release();
            std::this_thread::sleep_for(kCoreWait);
            continue;
        }
        t_nJob = job.index;
        RunJob(job, life);
        t_nJob = -1;
        if (life.bOrphaned.load()) return;
    }
}

void TomewrightEng::PrepareBatch(const std::string& /*outputFolder*/) {}

void TomewrightEng::EndStoppedBatch(WorkerLife& life) {
    for (int32_t i = 0; i < GetItemCount(); ++i) {
        int32_t state = STATE_NONE;
        {
            std::lock_guard<std::mutex> lock(m_hLock);
            if (i < static_cast<int32_t>(m_items.size())) state = m_items[i]->nState;
        }
        if (state == STATE_WAITING) {
            SetItemState(i, STATE_STOPPED);
            if (life.bOrphaned.load()) return;
        }
    }
    m_nState.store(STATE_STOPPED);
    RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_STOPPED);
}
