#pragma once
// One batch of tomewright-cli: the books go to a MobiEpubEng, the engine's events come
// back to the main thread through a queue, and each book's status is printed there.
// Ctrl-C (SIGINT, SIGTERM, SIGHUP) stops the batch through the engine's Stop.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/StopSignals.h"
#include "pipeline/MobiEpubEng.h"

// The converter of the command line: forwards the tools' output to standard error when
// asked to.
class CliEngine : public MobiEpubEng {
public:
    explicit CliEngine(bool bVerbose) : m_bVerbose(bVerbose) {}
    ~CliEngine() override { WaitForWorker(); }
    void OnToolOutput(const char* text) override;

private:
    bool m_bVerbose;
};

class ConsoleBatch {
public:
    explicit ConsoleBatch(const CliOptions& options);
    ~ConsoleBatch();
    ConsoleBatch(const ConsoleBatch&) = delete;
    ConsoleBatch& operator=(const ConsoleBatch&) = delete;

    // Converts every book; returns the exit status (see CliUsage).
    int Run();

private:
    struct Event {
        int32_t nKind;
        int32_t nIndex;
        int32_t nValue;
        std::string reason;   // why a job failed or was kept (EVENT_ITEM_STATE)
        bool bKept = false;   // STATE_STOPPED because an existing output was kept
        bool bAsked = false;  // ... after the replace question, whose line said so already
        // A finished job: what its check found, and why it needs a look ("" for no reason).
        CheckFigures check{};
        std::string warning{};
    };

    static int32_t EngineCallback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue);
    int32_t OnEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue);
    void Post(const Event& event);
    bool AddBooks();
    void EventLoop();
    // Handles one event on the main thread; true when the batch has ended.
    bool HandleEvent(const Event& event);
    int32_t AskReplace(int32_t nIndex);
    void Interrupt();
    std::string Label(int32_t nIndex) const;
    // A book that is not converted at all: on standard error, and as a --json line.
    void ReportSkipped(const std::string& book, const std::string& path, const std::string& why, bool bFailed);
    void PrintJobJson(const Event& event);
    // Writes the --report file; false with a message when it cannot be written.
    bool WriteReport() const;
    // Makes the output folder with its parents when missing; false with a message when
    // it cannot be made or written.
    bool PrepareOutputFolder(std::string& outputFolder);

    const CliOptions& m_options;
    CliEngine m_engine;
    bool m_bAskOnTerminal;
    std::vector<std::string> m_names;         // file name of each job, by index
    std::vector<std::string> m_paths;         // full path of each job, by index
    std::vector<int32_t> m_finalStates;       // last job state reported, by index
    std::vector<bool> m_kept;                 // the existing output was kept, by index
    std::vector<bool> m_warned;               // finished with a warning, by index
    std::vector<ConvertItem> m_refusedBooks;  // books not converted at all, for the report
    std::set<int32_t> m_bAskedAbout;          // jobs the replace question was raised for (under m_lock)
    int m_nRefused = 0;
    bool m_bInterrupted = false;
    int32_t m_nEngineEnd = STATE_NONE;

    StopSignalRoute* m_pStopSignals = nullptr;  // while the batch runs
    int m_wakeRead = -1;                        // engine events -> main thread
    int m_wakeWrite = -1;
    std::mutex m_lock;
    std::condition_variable m_answered;
    std::deque<Event> m_events;
    // An EVENT_ASK_REPLACE that the main thread is still to ask on the terminal, and the
    // answer not given yet.
    static constexpr int32_t kAnswerPending = -1;
    int32_t m_nAnswer = kAnswerPending;  // the main thread's answer to the pending replace question
};
