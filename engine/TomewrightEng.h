#pragma once
// Abstract batch converter: the job list, job and batch states, the event callback and
// the worker thread that runs a batch. A concrete converter supplies the formats and
// Convert(). No window code: front ends learn of every change through the callback.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineTypes.h"

class TomewrightEng {
public:
    TomewrightEng();
    virtual ~TomewrightEng();
    TomewrightEng(const TomewrightEng&) = delete;
    TomewrightEng& operator=(const TomewrightEng&) = delete;

    // Accepted source extensions without dots, ';'-separated; "" accepts every file.
    virtual const char* GetSourceExtensions() const = 0;
    // Extension of the outputs without the dot; nullptr or "" gives outputs no extension.
    virtual const char* GetTargetExtension() const = 0;
    // Runs on the worker thread; true when the output file was written. Must give up
    // (return false) soon after GetState() leaves STATE_RUNNING.
    virtual bool Convert(const std::string& source, const std::string& output) = 0;
    // One chunk (at most 4096 bytes, NUL-terminated) of a tool's console output.
    virtual void OnToolOutput(const char* text) = 0;
    // The tool runner's way in for each chunk of output: the converter's own record of it
    // (RecordToolOutput) first, then OnToolOutput, which front ends may replace.
    void TakeToolOutput(const char* text);

    // Job list. RemoveItem and ClearItems change nothing while a batch is in progress
    // (state 2 or 3 with the worker alive) or when called on the worker thread; after a
    // batch they first wait for the worker's last step.
    int32_t AddItem(const std::string& path);
    void RemoveItem(int32_t index);
    void ClearItems();
    ConvertItem GetItem(int32_t index) const;
    int32_t GetItemCount() const;
    void SetItemState(int32_t index, int32_t state);
    bool IsSupportedFile(const std::string& path) const;

    void SetOutputFolder(const std::string& folder);
    void SetCallback(ConvertCallback pfnCallback, void* pUserData);
    int32_t GetState() const { return m_nState.load(); }
    // Why the job that last ended in STATE_FAILED failed, in a few words for the user;
    // "" when nothing is known. Each job clears it when it starts, so read it in the
    // callback of the job's state-6 event (on the worker thread), not later.
    std::string GetFailureReason() const;

    // Batch control (UI thread). Start raises E(2) and launches the worker; it returns
    // false, and does nothing, while a batch is still in progress or when called on the
    // worker thread, and returns false after ending the batch as stopped (E(4)) when no
    // thread can be created. Stop turns state 2 into 3 and raises E(3).
    bool Start();
    void Stop();
    // True from Start until the worker thread has run its last step. A front end that
    // wants to touch the job list right after a batch waits (without blocking its
    // event handling) until this is false.
    bool IsWorkerActive() const { return m_bWorkerActive.load(); }
    // Waits until the worker thread (if any) has ended. A concrete converter calls this
    // first thing in its destructor, so that the worker never runs Convert on a
    // half-destroyed object; ~TomewrightEng calls it again as a last resort.
    void WaitForWorker();

    // Output path for a source: folder, '/', file name with its extension replaced
    // by GetTargetExtension(). Empty when the system cannot hold such a path.
    std::string MakeOutputPath(const std::string& source, const std::string& folder) const;

protected:
    // Runs one tool command line through a self-deleting script (defined with the tool
    // runner in pipeline/). True when the engine is still running at the end.
    bool RunTool(const std::string& command);
    bool IsRunning() const { return m_nState.load() == STATE_RUNNING; }
    // A converter names why Convert is about to return false (worker thread).
    void SetFailureReason(const std::string& reason);
    // Keeps what the converter itself needs of a tool's output (its own subclasses and
    // front ends replace OnToolOutput, not this). Does nothing here.
    virtual void RecordToolOutput(const char* text);
    // Creates the worker thread running body. Throws std::system_error when the system
    // cannot create a thread (tests override it to simulate that).
    virtual std::thread CreateWorkerThread(std::function<void()> body);

private:
    static int ThreadProc(TomewrightEng* pEngine);
    void Run();
    int32_t RaiseEvent(int32_t nKind, int32_t nIndex, int32_t nValue);
    // Joins a worker that has ended its batch; false (nothing joined) while a batch is in
    // progress or when called on the worker thread itself.
    bool JoinFinishedWorker();
    void EndStoppedBatch();

    mutable std::mutex m_hLock;
    std::thread m_hThread;
    std::atomic<bool> m_bWorkerActive{false};
    // Tool runner pipe ends (file descriptors, -1 for none); only used during RunTool.
    int m_hStdinRd = -1;
    int m_hStdinWr = -1;
    int m_hStdoutRd = -1;
    int m_hStdoutWr = -1;
    std::atomic<int32_t> m_nState{STATE_NONE};
    std::atomic<int32_t> m_nCurrent{-1};
    std::string m_strOutputFolder;
    std::string m_strFailureReason;  // under m_hLock
    ConvertCallback m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;
    std::vector<std::unique_ptr<ConvertItem>> m_items;

};
