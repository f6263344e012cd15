// Running one batch from the command line.
#include "cli/ConsoleBatch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "cli/JsonEvents.h"
#include "cli/StopSignals.h"
#include "cli/TerminalPrompt.h"
#include "cli/TerminalText.h"
#include "engine/StateText.h"
#include "pipeline/BatchReport.h"
#include "platform/FolderCheck.h"
#include "pathutil/PathHelpers.h"

namespace fs = std::filesystem;

namespace {

void PrintLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void PrintError(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void CliEngine::OnToolOutput(const char* text) {
    if (!m_bVerbose) return;
    std::fputs(text, stderr);
}

ConsoleBatch::ConsoleBatch(const CliOptions& options)
    : m_options(options), m_engine(options.bVerbose), m_bAskOnTerminal(isatty(STDIN_FILENO) == 1) {}

ConsoleBatch::~ConsoleBatch() {
    m_engine.WaitForWorker();
    if (m_wakeRead >= 0) close(m_wakeRead);
    if (m_wakeWrite >= 0) close(m_wakeWrite);
}

std::string ConsoleBatch::Label(int32_t nIndex) const {
    return std::string("[") + std::to_string(nIndex + 1) + "/" + std::to_string(m_names.size()) + "] " +
           EscapeForTerminal(m_names[static_cast<size_t>(nIndex)]);
}

void ConsoleBatch::ReportSkipped(const std::string& book, const std::string& path, const std::string& why,
                                 bool bFailed) {
    PrintError("Skipped '" + EscapeForTerminal(book) + "': " + why + ".");
    if (bFailed) {
        ++m_nRefused;
        ConvertItem refused;
        refused.strSource = path;
        refused.nState = STATE_FAILED;
        refused.strReason = why;
        m_refusedBooks.push_back(std::move(refused));
    }
    if (m_options.bJson) PrintLine(BookEventJson({path, bFailed ? "failed" : "skipped", why, {}}));
}

bool ConsoleBatch::AddBooks() {
    std::set<std::string> seen;
    for (const std::string& book : m_options.books) {
        std::error_code ec;
        std::string path = fs::absolute(book, ec).lexically_normal().string();
        if (ec) path = book;
        if (!m_engine.IsSupportedFile(path)) {
            ReportSkipped(book, path, "not a ." + std::string(m_engine.GetSourceExtensions()) + " file", true);
            continue;
        }
        fs::file_status status = fs::status(path, ec);
        if (!fs::is_regular_file(status)) {
            ReportSkipped(book, path, fs::exists(status) ? "not a file" : "no such file", true);
            continue;
        }
        if (!seen.insert(path).second) {
            ReportSkipped(book, path, "listed twice", false);
            continue;
        }
        if (m_engine.AddItem(path) < 0) {
            ReportSkipped(book, path, "cannot be added", true);
            continue;
        }
        m_names.push_back(GetFileNamePart(path));
        m_paths.push_back(path);
    }
    m_finalStates.assign(m_names.size(), STATE_NONE);
    m_kept.assign(m_names.size(), false);
    m_warned.assign(m_names.size(), false);
    return !m_names.empty();
}

bool ConsoleBatch::PrepareOutputFolder(std::string& outputFolder) {
    std::error_code ec;
    fs::path folder = fs::absolute(m_options.outputFolder, ec);
    if (ec) {
        PrintError("The output folder cannot be used: " + EscapeForTerminal(m_options.outputFolder) + ": " +
                   ec.message());
        return false;
    }
    // As mkdir -p does: the folder and any missing parents.
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder)) {
            PrintError("The output folder cannot be made: " + EscapeForTerminal(m_options.outputFolder) + ": " +
                       (ec ? ec.message() : std::string("a file of that name is in the way")));
            return false;
        }
    }
    outputFolder = folder.lexically_normal().string();
    // Before the first book: a folder that cannot take the EPUBs fails now, not after
    // every book has been converted for nothing.
    std::string problem = platform::FolderWriteProblem(outputFolder);
    if (!problem.empty()) {
        PrintError("The output folder cannot be written: " + EscapeForTerminal(outputFolder) + ": " + problem);
        return false;
    }
    return true;
}

// Events from the engine and stop signals, until the batch ends.
void ConsoleBatch::EventLoop() {
    bool ended = false;
    while (!ended) {
        pollfd fds[2] = {{m_pStopSignals->ReadEnd(), POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            // Cannot wait for events (out of resources): stop rather than hang.
            Interrupt();
            usleep(100 * 1000);
        }
        if (fds[0].revents & POLLIN) {
            m_pStopSignals->Drain();
            Interrupt();
        }
        DrainPipe(m_wakeRead);
        std::deque<Event> events;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            events.swap(m_events);
        }
        for (const Event& event : events) ended = HandleEvent(event) || ended;
    }
}

int ConsoleBatch::Run() {
    std::string outputFolder;
    if (!PrepareOutputFolder(outputFolder)) return 2;

    if (AddBooks()) {
        StopSignalRoute stopSignals;
        if (!MakeNonBlockingPipe(m_wakeRead, m_wakeWrite) || !stopSignals.Open()) {
            PrintError("Cannot set up the batch: " + std::string(strerror(errno)));
            return 1;
        }
        m_pStopSignals = &stopSignals;
        m_engine.SetOutputFolder(outputFolder);
        m_engine.SetPageSize(m_options.nPageWidth, m_options.nPageHeight);
        m_engine.SetParallelJobs(m_options.nJobs);
        m_engine.SetRequireSandbox(m_options.bRequireSandbox);
        m_engine.SetCallback(&ConsoleBatch::EngineCallback, this);
        StopSignalRoute::Block(true);  // the worker thread inherits the blocked set
        m_engine.Start();
        StopSignalRoute::Block(false);
        EventLoop();
        m_engine.WaitForWorker();
        m_pStopSignals = nullptr;
    }

    int finished = 0, warnings = 0, failed = m_nRefused, kept = 0, stopped = 0;
    for (size_t i = 0; i < m_finalStates.size(); ++i) {
        if (m_finalStates[i] == STATE_FINISHED) {
            ++finished;
            warnings += m_warned[i];
        } else if (m_finalStates[i] == STATE_FAILED)
            ++failed;
        else if (m_finalStates[i] == STATE_STOPPED)
            ++(m_kept[i] ? kept : stopped);
    }
    const bool bStopped = m_nEngineEnd == STATE_STOPPED || m_bInterrupted;
    if (m_options.bJson) {
        PrintLine(BatchEventJson({bStopped ? "stopped" : "finished", finished, warnings, failed, kept, stopped}));
    } else {
        PrintLine(std::to_string(finished) + " finished, " + std::to_string(warnings) + " with warnings, " +
                  std::to_string(failed) + " failed, " + std::to_string(kept) + " kept, " + std::to_string(stopped) +
                  " stopped.");
    }
    const bool bReported = m_options.reportFile.empty() || WriteReport();
    if (bStopped) return 130;
    return failed > 0 || !bReported ? 1 : 0;
}

bool ConsoleBatch::WriteReport() const {
    std::vector<ConvertItem> items = m_refusedBooks;
    for (size_t i = 0; i < m_names.size(); ++i) items.push_back(m_engine.GetItem(static_cast<int32_t>(i)));
    std::string problem;
    if (WriteBatchReport(m_options.reportFile, items, problem)) return true;
    PrintError("The report cannot be written: " + EscapeForTerminal(m_options.reportFile) + ": " + problem);
    return false;
}

int32_t ConsoleBatch::EngineCallback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue) {
    return static_cast<ConsoleBatch*>(pUserData)->OnEngineEvent(nKind, nIndex, nValue);
}

void ConsoleBatch::Post(const Event& event) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
    }
    ssize_t ignored = write(m_wakeWrite, "e", 1);  // a full pipe already wakes the loop
    (void)ignored;
}

// Runs on the thread that raises the event: the worker, or the main thread for Start/Stop.
int32_t ConsoleBatch::OnEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue) {
    if (nKind == EVENT_ASK_REPLACE) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bAskedAbout.insert(nIndex);
    }
    if (nKind != EVENT_ASK_REPLACE) {
        // A failed job's reason is read now: a later batch would clear it.
        std::string reason;
        bool bKept = false;
        if (nKind == EVENT_ITEM_STATE && nValue == STATE_FAILED) reason = m_engine.GetFailureReason(nIndex);
        bool bAsked = false;
        if (nKind == EVENT_ITEM_STATE && nValue == STATE_STOPPED) {
            ConvertItem item = m_engine.GetItem(nIndex);
            bKept = item.bKept;
            if (bKept) reason = item.strReason;
            std::lock_guard<std::mutex> guard(m_lock);
            bAsked = m_bAskedAbout.count(nIndex) != 0;
        }
        Event event{nKind, nIndex, nValue, reason, bKept, bAsked};
        if (nKind == EVENT_ITEM_STATE && nValue == STATE_FINISHED) {
            ConvertItem item = m_engine.GetItem(nIndex);
            event.check = std::move(item.check);
            if (item.bWarning) event.warning = item.strWarning;
        }
        Post(event);
        return 0;
    }
    bool bAsk = m_options.existing == ExistingOutput::Ask && m_bAskOnTerminal;
    if (!bAsk) {
        int32_t answer = m_options.existing == ExistingOutput::Replace ? ANSWER_REPLACE : ANSWER_KEEP;
        Post({nKind, nIndex, answer, {}});  // reported only
        return answer;
    }
    // The question is asked on the main thread; the worker waits for the answer.
    std::unique_lock<std::mutex> guard(m_lock);
    m_nAnswer = kAnswerPending;
    m_events.push_back({nKind, nIndex, kAnswerPending, {}});
    guard.unlock();
    ssize_t ignored = write(m_wakeWrite, "e", 1);
    (void)ignored;
    guard.lock();
    m_answered.wait(guard, [this] { return m_nAnswer != kAnswerPending; });
    return m_nAnswer;
}

bool ConsoleBatch::HandleEvent(const Event& event) {
    switch (event.nKind) {
    case EVENT_ITEM_STATE:
        if (event.nIndex >= 0 && static_cast<size_t>(event.nIndex) < m_names.size()) {
            if (m_options.bJson) {
                PrintJobJson(event);
            } else if (const char* text = JobStateText(event.nValue)) {
                // A kept answer to the replace question was reported with that question; a
                // book kept because another program wrote its output meanwhile says so here.
                std::string line = Label(event.nIndex) + ": " + text;
                if (!event.reason.empty() && !event.bAsked) line += ": " + EscapeForTerminal(event.reason);
                if (event.nValue == STATE_FINISHED) {
                    if (!event.warning.empty()) line += " with a warning";
                    line += ": " + EscapeForTerminal(FinishedDetail(event.check, event.warning));
                }
                PrintLine(line);
            }
            m_finalStates[static_cast<size_t>(event.nIndex)] = event.nValue;
            if (event.bKept) m_kept[static_cast<size_t>(event.nIndex)] = true;
            if (event.nValue == STATE_FINISHED) m_warned[static_cast<size_t>(event.nIndex)] = !event.warning.empty();
        }
        return false;
    case EVENT_ASK_REPLACE: {
        int32_t answer = event.nValue;
        if (answer == kAnswerPending) {
            answer = AskReplace(event.nIndex);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_nAnswer = answer;
            }
            m_answered.notify_all();
        }
        if (answer != ANSWER_REPLACE) m_kept[static_cast<size_t>(event.nIndex)] = true;
        if (m_options.bJson) return false;  // the book's own line says what became of it
        PrintLine(Label(event.nIndex) + ": " +
                  (answer == ANSWER_REPLACE ? "replacing the existing " : "keeping the existing ") +
                  EscapeForTerminal(m_engine.GetItem(event.nIndex).strOutput));
        return false;
    }
    case EVENT_ENGINE_STATE:
        if (event.nValue == STATE_STOPPED && !m_options.bJson) PrintLine("The converting stopped.");
        if (event.nValue == STATE_STOPPED || event.nValue == STATE_FINISHED) {
            m_nEngineEnd = event.nValue;
            return true;
        }
        return false;
    default: return false;
    }
}

void ConsoleBatch::PrintJobJson(const Event& event) {
    const size_t index = static_cast<size_t>(event.nIndex);
    std::string status;
    switch (event.nValue) {
    case STATE_RUNNING: status = "running"; break;
    case STATE_FINISHED: status = "finished"; break;
    case STATE_FAILED: status = "failed"; break;
    case STATE_STOPPED: status = event.bKept || m_kept[index] ? "kept" : "stopped"; break;
    default: return;  // waiting: every book is, as the batch starts
    }
    // The output of a book that failed or was stopped was never written.
    const bool bWritten = status != "failed" && status != "stopped";
    BookReport report{m_paths[index], status, event.reason,
                      bWritten ? m_engine.GetItem(event.nIndex).strOutput : std::string()};
    if (event.nValue == STATE_FINISHED) {
        report.check = event.check;
        report.warning = event.warning;
    }
    PrintLine(BookEventJson(report));
}

// Asks on the terminal; a stop signal while waiting keeps the file and stops the batch.
int32_t ConsoleBatch::AskReplace(int32_t nIndex) {
    const std::string output = EscapeForTerminal(m_engine.GetItem(nIndex).strOutput);
    switch (
        AskYesNoOnTerminal("'" + output + "' already exists.\nDo you want to replace it?", m_pStopSignals->ReadEnd())) {
    case PromptAnswer::Yes: return ANSWER_REPLACE;
    case PromptAnswer::Stopped:
        m_pStopSignals->Drain();
        Interrupt();
        return ANSWER_KEEP;
    case PromptAnswer::No:
    case PromptAnswer::EndOfInput: break;
    }
    return ANSWER_KEEP;
}

void ConsoleBatch::Interrupt() {
    if (m_engine.GetState() != STATE_RUNNING) return;
    m_bInterrupted = true;
    PrintError("Stopping...");
    m_engine.Stop();
}
