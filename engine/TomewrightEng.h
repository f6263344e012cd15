// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Abstract batch converter: the job list, job and batch states, the event callback and
// the worker thread that runs a batch. A concrete converter supplies the formats and
// Convert(). No window code: front ends learn of every change through the callback.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "EngineTypes.h"
#include "platform/CoreSlots.h"
#include "runner/ToolRunner.h"

// Memory one book being converted may take (the renderer above all); the default number
// of books converted at once is capped so that that many fit in the available memory.
inline constexpr uint64_t JOB_MEMORY_BUDGET = 1024ull * 1024 * 1024;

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
    // (STATE_RUNNING or STATE_PAUSING with the worker alive) or when called on the worker
    // thread; after a batch they first wait for the worker's last step.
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
    // Why job index failed (or was kept), in a few words for the user; "" when nothing
    // is known. A batch clears it when it reaches the job.
    std::string GetFailureReason(int32_t index) const;

    // How many books a batch converts at once: 1 converts them one after another; 0 (the
    // default) means DefaultParallelJobs(). Read when a batch starts.
    void SetParallelJobs(int32_t count);
    int32_t GetParallelJobs() const { return m_nParallelJobs.load(); }
    // The number of cores this process may use (platform::UsableCores), capped so that that
    // many renderers fit in the available memory; at least 1.
    static int32_t DefaultParallelJobs();

    // Batch control (UI thread). Start raises EVENT_ENGINE_STATE with STATE_RUNNING and
    // launches the worker; it returns false, and does nothing, while a batch is still in
    // progress or when called on the worker thread, and returns false after ending the
    // batch as stopped (EVENT_ENGINE_STATE with STATE_STOPPED) when no thread can be
    // created. Stop turns STATE_RUNNING into STATE_PAUSING and raises EVENT_ENGINE_STATE
    // with STATE_PAUSING.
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
    // Runs one tool command line through the tool runner, its output to TakeToolOutput,
    // within limits. True when the tool ran to its end and the engine is still running;
    // how the run ended goes to *result when given.
    bool RunTool(const std::string& command, const ToolLimits& limits = {}, ToolRunResult* result = nullptr);
    bool IsRunning() const { return m_nState.load() == STATE_RUNNING; }
    // The folder of core slots the batch shares with the tools it runs (see
    // platform/CoreSlots.h): one slot per book the batch converts at once, each book holding
    // one while it is converted, a tool taking the others that are free. Empty outside a
    // batch, and when the folder could not be made (then nothing is shared).
    const std::string& CoreSlotsFolder() const { return m_strCoreSlots; }
    // A converter names why Convert is about to return false; on a worker thread it
    // belongs to the job that thread converts, elsewhere it is ignored.
    void SetFailureReason(const std::string& reason);
    // A converter records what the check of the output it wrote found, how long the
    // conversion took, and the warning for the user ("" for none); like SetFailureReason
    // it belongs to the worker thread's job and is ignored elsewhere. Call it before
    // Convert returns, so that the job's final state event finds it in place.
    void SetOutputCheck(const CheckFigures& check, int64_t convertMs, const std::string& warning);
    // True when the user answered the replace question for the job this worker thread
    // converts with "replace"; false when its output did not exist at the check or was
    // kept, and outside a job. The output may only then take the place of another file.
    bool ReplaceAllowed() const;
    // A converter says that the output it was about to write had appeared meanwhile and
    // was kept; Convert then returns false, and the job ends as stopped with the reason.
    void ReportOutputKept();
    // Runs on the worker thread when a batch starts, before its first job, with the
    // batch's output folder. Does nothing here.
    virtual void PrepareBatch(const std::string& outputFolder);
    // Keeps what the converter itself needs of a tool's output (its own subclasses and
    // front ends replace OnToolOutput, not this). Does nothing here.
    virtual void RecordToolOutput(const char* text);
    // Creates the worker thread running body. Throws std::system_error when the system
    // cannot create a thread (tests override it to simulate that).
    virtual std::thread CreateWorkerThread(std::function<void()> body);
    // Opens an existing output for reading, as the check before the replace question does:
    // open(2)'s descriptor, or -1 with errno set. An output that cannot be opened counts as
    // absent (tests override it to make a file unreadable whatever rights they run with).
    virtual int OpenExistingOutput(const std::string& path) const;

private:
    // What the worker threads of a batch share beyond the engine's own life: the mark that
    // the engine was destroyed from one of them, and the turn for the replace question.
    struct WorkerLife {
        std::atomic<bool> bOrphaned{false};
        std::mutex askTurn;
    };
    // One job as a worker thread takes it from the list.
    struct Job {
        int32_t index = -1;
        std::string source;
        std::string output;
        bool bSameOutputAsEarlier = false;
    };

    // A batch from start to end (EngineWorker.cpp).
    static int ThreadProc(TomewrightEng* pEngine, WorkerLife* pLife);
    void Run(WorkerLife& life);
    // Takes jobs in the batch's order until none is left or the batch stops.
    void RunJobs(WorkerLife& life);
    // Waits for a free core slot for the next job; false when no job is left, the batch
    // stops or the engine goes away meanwhile.
    bool TakeCoreForJob(platform::CoreSlot& core, WorkerLife& life);
    void EndStoppedBatch(WorkerLife& life);
    int32_t BatchSlots() const;
    // The order in which a batch takes the listed books: the list's with one slot, the
    // largest books first with more.
    static std::vector<int32_t> BatchOrder(const std::vector<std::string>& sources, int32_t slots);

    // One job (EngineJob.cpp). TakeNextJob takes the next job of the batch's order and
    // clears what an earlier batch found. A job whose replace question must wait for an
    // earlier book's is set aside (it stays waiting) and taken again when its turn comes.
    enum class Take { Taken, Wait, None };
    Take TakeNextJob(Job& job);
    void RunJob(const Job& job, WorkerLife& life);

    // Output names (OutputNames.cpp), under m_hLock. AssignOutputNames gives each name to
    // the first listed book that has it; ClaimOutputName claims it for a book added since
    // and says whether job index owns it.
    void AssignOutputNames(const std::vector<std::string>& sources, const std::string& folder);
    bool ClaimOutputName(const std::string& output, int32_t index);

    // An existing output (ReplaceQuestion.cpp). SettleExistingOutput asks about an output
    // that exists and ends the job as kept unless the answer is to replace; true when the
    // job goes on to Convert. The questions come in list order: FindExistingOutputs notes,
    // as a batch starts, which listed books have an output already (under m_hLock for
    // m_unasked); a job among them waits for its turn (QuestionTurnCame, under m_hLock)
    // until every earlier one among them was answered, while the books that need no
    // answer go on.
    bool SettleExistingOutput(const Job& job, WorkerLife& life);
    void FindExistingOutputs(const std::vector<std::string>& sources, const std::string& folder);
    bool QuestionTurnCame(int32_t index) const;
    void MarkAsked(int32_t index);
    bool OutputExists(const std::string& path) const;
    // Asks the front end (one question at a time); true to replace.
    bool AskReplace(int32_t index, WorkerLife& life);
    // Ends job index as stopped because an existing output was kept, for reason.
    void KeepExisting(int32_t index, const char* reason);

    // The worker's life (EngineLifetime.cpp). JoinFinishedWorker joins a worker that has
    // ended its batch; false (nothing joined) while a batch is in progress or when called on
    // a worker thread. LeaveBatch counts the calling thread out of m_nBusyThreads.
    bool JoinFinishedWorker();
    bool OnWorkerThread() const;
    void LeaveBatch();

    int32_t RaiseEvent(int32_t nKind, int32_t nIndex, int32_t nValue);

    mutable std::mutex m_hLock;
    std::thread m_hThread;
    std::atomic<bool> m_bWorkerActive{false};
    std::shared_ptr<WorkerLife> m_pLife = std::make_shared<WorkerLife>();
    // Worker threads of the batch that may still touch the engine.
    std::atomic<int32_t> m_nBusyThreads{0};
    std::atomic<int32_t> m_nState{STATE_NONE};
    std::atomic<int32_t> m_nParallelJobs{0};
    std::string m_strOutputFolder;
    // Set by the worker before the batch's other threads start, cleared after they ended.
    std::string m_strCoreSlots;
    ConvertCallback m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;
    std::vector<std::unique_ptr<ConvertItem>> m_items;
    // Under m_hLock: how many jobs the batch has taken, in which order it takes those listed
    // when it began, and which job owns each output name.
    int32_t m_nNextJob = 0;
    std::vector<int32_t> m_batchOrder;
    std::unordered_map<std::string, int32_t> m_batchOutputs;
    // Under m_hLock: listed books whose output existed as the batch began and whose replace
    // question is still to be answered, and the jobs set aside until their turn.
    std::set<int32_t> m_unasked;
    std::vector<Job> m_deferred;
};
