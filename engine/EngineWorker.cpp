// Starting, stopping and running a batch on the worker thread.
#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <system_error>

#include "engine/TomewrightEng.h"
#include "platform/Platform.h"

namespace {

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

}  // namespace

std::thread TomewrightEng::CreateWorkerThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

bool TomewrightEng::JoinFinishedWorker()
{
    if (!m_hThread.joinable())
        return true;
    if (m_hThread.get_id() == std::this_thread::get_id())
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
    if (m_hThread.get_id() == std::this_thread::get_id()) {
        // Destroyed from inside its own worker: it cannot wait for itself.
        m_hThread.detach();
        return;
    }
    m_hThread.join();
}

bool TomewrightEng::Start()
{
    if (!JoinFinishedWorker())
        return false;

    m_nState.store(STATE_RUNNING);
    RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_RUNNING);

    m_bWorkerActive.store(true);
    try {
        m_hThread = CreateWorkerThread([this] { ThreadProc(this); });
    } catch (const std::exception& error) {
        // Without a worker nobody would ever end the batch: end it here as stopped.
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

int TomewrightEng::ThreadProc(TomewrightEng* pEngine)
{
    if (pEngine)
        pEngine->Run();
    return 0;
}

void TomewrightEng::Run()
{
    // Every batch converts the whole list again.
    for (int32_t i = 0; i < GetItemCount(); ++i)
        SetItemState(i, STATE_WAITING);

    for (int32_t i = 0; i < GetItemCount(); ++i) {
        if (m_nState.load() != STATE_RUNNING)
            break;

        std::string source;
        std::string output;
        {
            std::lock_guard<std::mutex> lock(m_hLock);
            if (i >= static_cast<int32_t>(m_items.size()))
                break;
            source = m_items[i]->strSource;
            output = MakeOutputPath(source, m_strOutputFolder);
            m_items[i]->strOutput = output;
        }
        m_nCurrent.store(i);
        SetFailureReason({});  // a reason always belongs to the job that just failed
        SetItemState(i, STATE_RUNNING);

        if (output.empty()) {
            platform::Trace("Output path too long for the file system: " + source);
            SetFailureReason("the output file's path is too long for the file system");
            SetItemState(i, STATE_FAILED);
            continue;
        }
        // Without a callback, or without the answer 1, an existing output is kept.
        if (OutputExists(output) && RaiseEvent(EVENT_ASK_REPLACE, i, 0) != 1) {
            SetItemState(i, STATE_STOPPED);
            continue;
        }

        bool converted = Convert(source, output);
        int32_t finalState = STATE_FINISHED;
        if (!converted)
            finalState = m_nState.load() == STATE_RUNNING ? STATE_FAILED : STATE_STOPPED;
        SetItemState(i, finalState);
    }

    int32_t expected = STATE_RUNNING;
    if (m_nState.compare_exchange_strong(expected, STATE_FINISHED))
        RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_FINISHED);
    else
        EndStoppedBatch();

    m_nCurrent.store(-1);
    m_bWorkerActive.store(false);  // the very last step: the worker touches nothing after it
}

void TomewrightEng::EndStoppedBatch()
{
    for (int32_t i = 0; i < GetItemCount(); ++i) {
        int32_t state = STATE_NONE;
        {
            std::lock_guard<std::mutex> lock(m_hLock);
            if (i < static_cast<int32_t>(m_items.size()))
                state = m_items[i]->nState;
        }
        if (state == STATE_WAITING)
            SetItemState(i, STATE_STOPPED);
    }
    m_nState.store(STATE_STOPPED);
    RaiseEvent(EVENT_ENGINE_STATE, -1, STATE_STOPPED);
}
