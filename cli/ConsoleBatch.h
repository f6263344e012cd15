// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One batch of tomewright-cli: the books go to a MobiEpubEng, the engine's events come
// back to the main thread through a queue, and each book's line is printed there when the
// book ends. Ctrl-C (SIGINT, SIGTERM, SIGHUP) stops the batch through the engine's Stop.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/StopSignals.h"
#include "engine/BatchOutcome.h"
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

// The books a command line names, as the window takes them: each file as it is, each
// folder's books (through its subfolders, files the converter takes, in name order).
std::vector<std::string> ExpandBookFolders(const std::vector<std::string>& books, const TomewrightEng& engine);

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
        std::string reason{};  // why a job failed or was kept (EVENT_ITEM_STATE)
        bool bKept = false;    // STATE_STOPPED because an existing output was kept
        // A finished job: what its check found, and why it needs a look ("" for no reason).
        CheckFigures check{};
        std::string warning{};
    };
    // A book named on the command line that is not converted at all.
    struct Refused {
        std::string book;  // as given
        std::string path;  // made absolute
        std::string why;
    };

    static int32_t EngineCallback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue);
    int32_t OnEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue);
    void Post(const Event& event);
    // Hands the books to the engine; the ones it cannot take end as failed at once.
    void AddBooks();
    void EventLoop();
    // Handles one event on the main thread; true when the batch has ended.
    bool HandleEvent(const Event& event);
    int32_t AskReplace(int32_t nIndex);
    void Interrupt();
    // What a book's line calls it: its file name, or its path where another book of the
    // batch has the same file name.
    std::string DisplayName(const std::string& path) const;
    // The next book's number in the order books end: "[3/16] ".
    std::string NextNumber();
    // A book's line when it ends, on standard output (the progress line redrawn after it).
    void PrintBookLine(const std::string& line);
    void PrintJobJson(const Event& event);
    // The progress line on a terminal: drawn in place of the last one, or wiped.
    void DrawProgress();
    void WipeProgress();
    // Writes the --report file; false with a message when it cannot be written.
    bool WriteReport() const;
    // Makes the output folder with its parents when missing; false with a message when
    // it cannot be made or written.
    bool PrepareOutputFolder(std::string& outputFolder);

    const CliOptions& m_options;
    CliEngine m_engine;
    bool m_bAskOnTerminal;
    bool m_bProgress;                        // standard output is a terminal and no --json
    std::vector<std::string> m_paths;        // full path of each job, by index
    std::vector<int32_t> m_finalStates;      // last job state reported, by index
    std::vector<bool> m_kept;                // the existing output was kept, by index
    std::vector<bool> m_warned;              // finished with a warning, by index
    std::vector<Refused> m_refused;          // books not converted at all
    std::vector<std::string> m_sharedNames;  // file names more than one book of the batch has, sorted
    int32_t m_nBooks = 0;                    // every book that gets a line
    int32_t m_nEnded = 0;                    // books whose line was printed
    int32_t m_nRunning = 0;                  // books being converted now
    bool m_bProgressShown = false;
    std::string m_lastProgress;  // the progress line on the terminal now
    // What the user answered for every question still to come: replace all, keep all.
    enum class Standing { None, ReplaceAll, KeepAll } m_standing = Standing::None;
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
