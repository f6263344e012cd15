// Starting, stopping and running a batch: the worker thread and, when books are converted
// side by side, the job threads it starts and joins.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/TomewrightEng.h"
#include "platform/Platform.h"
#include "workspace/ScratchReservation.h"

namespace {

// The engine whose job this thread runs, and that job's index; both unset elsewhere.
thread_local const TomewrightEng* t_pEngine = nullptr;
thread_local int32_t t_nJob = -1;
// For that job: the user answered "replace"; the converter found the output taken.
thread_local bool t_bReplaceAllowed = false;
thread_local bool t_bOutputKept = false;
// Set on the worker thread that destroyed its own engine from a callback.
thread_local bool t_bDestroyedHere = false;

const char kSameOutputName[] = "another book in this batch has the same output name";
const char kPathTooLong[] = "the output file's path is too long for the file system";
const char kKeptExisting[] = "an output file of that name was already there and was kept";
const char kKeptAppeared[] = "an output file of that name appeared meanwhile and was kept";
// How often a job waiting for a core looks again.
constexpr auto kCoreWait = std::chrono::milliseconds(20);

// An output counts as existing when it can be opened for reading. O_NONBLOCK keeps a
// FIFO of that name from holding the worker.
bool OutputExists(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Marks the calling thread as one of engine's workers for as long as it lives.
class WorkerThreadMark {
public:
    explicit WorkerThreadMark(const TomewrightEng* engine) { t_pEngine = engine; }
    ~WorkerThreadMark()
    {
        t_pEngine = nullptr;
        t_nJob = -1;
        t_bReplaceAllowed = false;
        t_bOutputKept = false;
    }
};

}  // namespace

std::thread TomewrightEng::CreateWorkerThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

bool TomewrightEng::OnWorkerThread() const
{
    return t_pEngine == this;
}

bool TomewrightEng::JoinFinishedWorker()
{
    if (!m_hThread.joinable())
        return true;
    if (OnWorkerThread())
        return false;
    int32_t state = m_nState.load();
    if (m_bWorkerActive.load() && (state == STATE_RUNNING || state == STATE_PAUSING))
        return false;
    // The batch has ended; at most the worker's last few steps remain.
    m_hThread.join();
    return true;
}

void TomewrightEng::WaitForWorker()
{
    if (!m_hThread.joinable())
        return;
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
    while (m_nBusyThreads.load() > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_hThread.detach();
}

void TomewrightEng::LeaveBatch()
{
    // The thread that destroyed the engine was already counted out by the destructor.
    if (!t_bDestroyedHere)
        m_nBusyThreads.fetch_sub(1);
}

bool TomewrightEng::Start()
{
    if (!JoinFinishedWorker())
        return false;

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

void TomewrightEng::Stop()
{
    // Compare-and-swap: a stop either lands while the batch runs or not at all, never
    // after the worker has already declared the batch finished.
    int32_t expected = STATE_RUNNING;
    if (m_nState.compare_exchange_strong(expected, STATE_PAUSING))
        RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_PAUSING);
}

void TomewrightEng::SetParallelJobs(int32_t count)
{
    m_nParallelJobs.store(count < 0 ? 0 : count);
}

int32_t TomewrightEng::DefaultParallelJobs()
{
    int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    if (cores < 1)
        cores = 1;
    uint64_t available = platform::GetAvailableMemory();
    if (available > 0) {
        int32_t fit = static_cast<int32_t>(std::min<uint64_t>(available / JOB_MEMORY_BUDGET, 1024));
        if (fit < cores)
            cores = fit;
    }
    return cores < 1 ? 1 : cores;
}

std::vector<int32_t> TomewrightEng::BatchOrder(const std::vector<std::string>& sources, int32_t slots)
{
    std::vector<int32_t> order(sources.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int32_t>(i);
    if (slots <= 1)
        return order;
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

int TomewrightEng::ThreadProc(TomewrightEng* pEngine, WorkerLife* pLife)
{
    if (pEngine && pLife)
        pEngine->Run(*pLife);
    return 0;
}

int32_t TomewrightEng::BatchSlots() const
{
    int32_t count = m_nParallelJobs.load();
    return count > 0 ? count : DefaultParallelJobs();
}

void TomewrightEng::Run(WorkerLife& life)
{
    WorkerThreadMark mark(this);
    {
        // Waits until Start has stored this thread's handle.
        std::lock_guard<std::mutex> lock(m_hLock);
    }
    // Every batch converts the whole list again.
    for (int32_t i = 0; i < GetItemCount(); ++i) {
        SetItemState(i, STATE_WAITING);
        if (life.bOrphaned.load())
            return;
    }
    const int32_t slots = BatchSlots();
    std::string outputFolder;
    std::vector<std::string> sources;
    {
        std::lock_guard<std::mutex> lock(m_hLock);
        outputFolder = m_strOutputFolder;
        for (const auto& item : m_items)
            sources.push_back(item->strSource);
    }
    std::vector<int32_t> order = BatchOrder(sources, slots);
    {
        std::lock_guard<std::mutex> lock(m_hLock);
        m_nNextJob = 0;
        m_batchOrder = std::move(order);
        // The first book of the list to have an output name owns it for the whole batch,
        // whichever of them starts first.
        m_batchOutputs.clear();
        for (size_t i = 0; i < sources.size(); ++i)
            m_batchOutputs.emplace(MakeOutputPath(sources[i], outputFolder), static_cast<int32_t>(i));
    }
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
    for (std::thread& helper : helpers)
        helper.join();
    if (!life.bOrphaned.load())
        m_strCoreSlots.clear();
    // The batch ends only after the last running job has ended.
    if (life.bOrphaned.load())
        return;
    m_nBusyThreads.fetch_add(1);

    int32_t expected = STATE_RUNNING;
    if (m_nState.compare_exchange_strong(expected, STATE_FINISHED))
        RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_FINISHED);
    else
        EndStoppedBatch(life);
    if (life.bOrphaned.load())
        return;

    m_nBusyThreads.fetch_sub(1);
    m_bWorkerActive.store(false);  // the very last step: the worker touches nothing after it
}

bool TomewrightEng::TakeCoreForJob(platform::CoreSlot& core, WorkerLife& life)
{
    while (!life.bOrphaned.load() && m_nState.load() == STATE_RUNNING) {
        {
            std::lock_guard<std::mutex> lock(m_hLock);
            if (m_nNextJob >= static_cast<int32_t>(m_items.size()))
                return false;
        }
        if (m_strCoreSlots.empty() || core.TryTake(m_strCoreSlots))
            return true;
        std::this_thread::sleep_for(kCoreWait);
    }
    return false;
}

void TomewrightEng::RunJobs(WorkerLife& life)
{
    while (m_nState.load() == STATE_RUNNING) {
        // The book's own core, held while it is converted.
        platform::CoreSlot core;
        if (!TakeCoreForJob(core, life))
            break;
        Job job;
        {
            std::lock_guard<std::mutex> lock(m_hLock);
            if (m_nNextJob >= static_cast<int32_t>(m_items.size()))
                break;
            // Books listed when the batch began go in the batch's order; books added
            // since then follow in list order.
            job.index = m_nNextJob < static_cast<int32_t>(m_batchOrder.size()) ? m_batchOrder[m_nNextJob] : m_nNextJob;
            ++m_nNextJob;
            ConvertItem& item = *m_items[job.index];
            job.source = item.strSource;
            job.output = MakeOutputPath(job.source, m_strOutputFolder);
            item.strOutput = job.output;
            item.strReason.clear();
            item.bKept = false;
            item.check = BookCheckResult();
            item.nConvertMs = 0;
            item.bWarning = false;
            item.strWarning.clear();
            // A book added during the batch claims its name when it starts.
            const int32_t owner = m_batchOutputs.emplace(job.output, job.index).first->second;
            job.bSameOutputAsEarlier = !job.output.empty() && owner != job.index;
        }
        t_nJob = job.index;
        RunJob(job, life);
        t_nJob = -1;
        if (life.bOrphaned.load())
            return;
    }
}

void TomewrightEng::RunJob(const Job& job, WorkerLife& life)
{
    SetItemState(job.index, STATE_RUNNING);
    if (life.bOrphaned.load())
        return;

    if (job.output.empty()) {
        platform::Trace("Output path too long for the file system: " + job.source);
        SetFailureReason(kPathTooLong);
        SetItemState(job.index, STATE_FAILED);
        return;
    }
    if (job.bSameOutputAsEarlier) {
        SetFailureReason(kSameOutputName);
        SetItemState(job.index, STATE_FAILED);
        return;
    }
    t_bReplaceAllowed = false;
    if (OutputExists(job.output)) {
        t_bReplaceAllowed = AskReplace(job.index, life);
        if (life.bOrphaned.load())
            return;
        if (!t_bReplaceAllowed) {
            KeepExisting(job.index, kKeptExisting);
            return;
        }
    }

    t_bOutputKept = false;
    bool converted = Convert(job.source, job.output);
    t_bReplaceAllowed = false;
    if (!converted && t_bOutputKept) {
        KeepExisting(job.index, kKeptAppeared);
        return;
    }
    int32_t finalState = STATE_FINISHED;
    if (!converted)
        finalState = m_nState.load() == STATE_RUNNING ? STATE_FAILED : STATE_STOPPED;
    SetItemState(job.index, finalState);
}

void TomewrightEng::KeepExisting(int32_t index, const char* reason)
{
    {
        std::lock_guard<std::mutex> lock(m_hLock);
        if (index < static_cast<int32_t>(m_items.size()) && m_nState.load() == STATE_RUNNING) {
            m_items[index]->bKept = true;
            m_items[index]->strReason = reason;
        }
    }
    SetItemState(index, STATE_STOPPED);
}

bool TomewrightEng::ReplaceAllowed() const
{
    return OnWorkerThread() && t_nJob >= 0 && t_bReplaceAllowed;
}

void TomewrightEng::ReportOutputKept()
{
    if (OnWorkerThread() && t_nJob >= 0)
        t_bOutputKept = true;
}

void TomewrightEng::PrepareBatch(const std::string& /*outputFolder*/) {}

bool TomewrightEng::AskReplace(int32_t index, WorkerLife& life)
{
    // One question at a time, whatever the number of books converted at once. The turn
    // lives with the workers, not the engine, and a waiting job keeps checking whether
    // the engine is still there.
    std::unique_lock<std::mutex> turn(life.askTurn, std::defer_lock);
    while (!turn.try_lock()) {
        if (life.bOrphaned.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A batch that was stopped while this job waited for its turn asks nothing more.
    if (life.bOrphaned.load() || m_nState.load() != STATE_RUNNING)
        return false;
    // Without a callback, or without the answer 1, an existing output is kept.
    bool replace = RaiseEvent(EVENT_ASK_REPLACE, index, 0) == 1;
    return replace && !life.bOrphaned.load();
}

void TomewrightEng::EndStoppedBatch(WorkerLife& life)
{
    for (int32_t i = 0; i < GetItemCount(); ++i) {
        int32_t state = STATE_NONE;
        {
            std::lock_guard<std::mutex> lock(m_hLock);
            if (i < static_cast<int32_t>(m_items.size()))
                state = m_items[i]->nState;
        }
        if (state == STATE_WAITING) {
            SetItemState(i, STATE_STOPPED);
            if (life.bOrphaned.load())
                return;
        }
    }
    m_nState.store(STATE_STOPPED);
    RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_STOPPED);
}

void TomewrightEng::SetOutputCheck(const BookCheckResult& check, int64_t convertMs, const std::string& warning)
{
    if (!OnWorkerThread() || t_nJob < 0)
        return;
    std::lock_guard<std::mutex> lock(m_hLock);
    if (t_nJob < static_cast<int32_t>(m_items.size())) {
        ConvertItem& item = *m_items[t_nJob];
        item.check = check;
        item.nConvertMs = convertMs;
        item.bWarning = !warning.empty();
        item.strWarning = warning;
    }
}

void TomewrightEng::SetFailureReason(const std::string& reason)
{
    if (!OnWorkerThread() || t_nJob < 0)
        return;
    std::lock_guard<std::mutex> lock(m_hLock);
    if (t_nJob < static_cast<int32_t>(m_items.size()))
        m_items[t_nJob]->strReason = reason;
}
