// SPDX-License-Identifier: GPL-3.0-or-later
// Running one batch from the command line.
#include "cli/ConsoleBatch.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "cli/JsonEvents.h"
#include "cli/StopSignals.h"
#include "cli/TerminalPrompt.h"
#include "cli/TerminalText.h"
#include "engine/StateText.h"
#include "stdutil/PathHelpers.h"
#include "pipeline/BatchReport.h"
#include "platform/FolderCheck.h"

namespace fs = std::filesystem;

namespace {

// Runs one batch over two threads: the engine's worker converts books and raises events, and the
// main thread prints, asks and stops. The engine's callback turns an event into an Event in a
// queue guarded by m_lock, then writes a byte to the wake pipe; EventLoop polls that pipe beside
// the stop signal pipe and passes queued events to HandleEvent. A replace question runs the other
// way too, with the worker blocked on m_answered until the main thread sets m_nAnswer. Run checks
// the output folder first, then adds books, starts the engine, and counts the results once the
// worker has ended.
void PrintLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void PrintError(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// "a .mobi, .azw3, .azw or .prc file" from the converter's list of extensions.
std::string KindOfFile(const char* extensions) {
    std::vector<std::string> list;
    SplitList(extensions, list);
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) text += i + 1 == list.size() ? " or " : ", ";
        text += "." + list[i];
    }
    return text + " file";
}

// Columns of the terminal on standard output; 80 when it does not say.
size_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

// The text is passed on as it comes, with no line feed added, and to standard error so that the
// --json lines on standard output stay parseable.
void CliEngine::OnToolOutput(const char* text) {
    if (!m_bVerbose) return;
    std::fputs(text, stderr);
}

std::vector<std::string> ExpandBookFolders(const std::vector<std::string>& books, const TomewrightEng& engine) {
    std::vector<std::string> files;
    for (const std::string& book : books) {
        std::error_code ec;
        if (!fs::is_directory(book, ec)) {
            files.push_back(book);
            continue;
        }
        // Links to folders are not followed (a link may lead back up); unreadable
        // subfolders are passed over.
        std::vector<std::string> inside;
        fs::recursive_directory_iterator it(book, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            const std::string path = it->path().string();
            if (it->is_regular_file(typeError) && engine.IsSupportedFile(path)) inside.push_back(path);
        }
        std::sort(inside.begin(), inside.end());
        // A folder without a book says so: the batch would otherwise end in a silent count of 0.
        if (inside.empty())
            PrintError("No books in the folder '" + EscapeForTerminal(book) + "': no " +
                       KindOfFile(engine.GetSourceExtensions()) + " in it or its subfolders.");
        files.insert(files.end(), inside.begin(), inside.end());
    }
    return files;
}

ConsoleBatch::ConsoleBatch(const CliOptions& options)
    : m_options(options),
      m_engine(options.bVerbose),
      m_bAskOnTerminal(isatty(STDIN_FILENO) == 1),
      m_bProgress(!options.bJson && isatty(STDOUT_FILENO) == 1) {}

// The worker's callback writes to the wake pipe, so it has to end before the descriptors are
// closed; a late event could otherwise go to a closed or reused descriptor.
ConsoleBatch::~ConsoleBatch() {
    m_engine.WaitForWorker();
    if (m_wakeRead >= 0) close(m_wakeRead);
    if (m_wakeWrite >= 0) close(m_wakeWrite);
}

std::string ConsoleBatch::DisplayName(const std::string& path) const {
    if (path.empty()) return "''";  // an empty argument
    const std::string name = GetFileNamePart(path);
    const bool shared = std::binary_search(m_sharedNames.begin(), m_sharedNames.end(), name);
    return EscapeForTerminal(shared ? path : name);
}

std::string ConsoleBatch::NextNumber() {
    return "[" + std::to_string(++m_nEnded) + "/" + std::to_string(m_nBooks) + "] ";
}

void ConsoleBatch::WipeProgress() {
    if (!m_bProgressShown) return;
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    m_bProgressShown = false;
}

void ConsoleBatch::DrawProgress() {
    if (!m_bProgress) return;
    std::string line = std::to_string(m_nEnded) + " of " + std::to_string(m_nBooks) + " books done";
    if (m_nRunning > 0) line += ", " + std::to_string(m_nRunning) + " being converted";
    // One line less than the terminal's width, or it would wrap and no longer be redrawn in place.
    const size_t columns = TerminalColumns();
    if (line.size() >= columns) line.resize(columns > 1 ? columns - 1 : 0);
    // Redrawn only when it says something new (every book's Waiting changes nothing).
    if (m_bProgressShown && line == m_lastProgress) return;
    std::fputs(("\r\033[K" + line).c_str(), stdout);
    std::fflush(stdout);
    m_bProgressShown = true;
    m_lastProgress = line;
}

void ConsoleBatch::PrintBookLine(const std::string& line) {
    WipeProgress();
    PrintLine(line);
    DrawProgress();
}

void ConsoleBatch::AddBooks() {
    // Every book first, so that each line knows the whole count and which names repeat.
    struct Candidate {
        std::string book, path, why;
        bool bDuplicate = false;
    };
    std::vector<Candidate> candidates;
    std::set<std::string> seen;
    for (const std::string& book : ExpandBookFolders(m_options.books, m_engine)) {
        Candidate candidate{book, {}, {}};
        std::error_code ec;
        fs::path path = book.empty() ? fs::path() : fs::absolute(book, ec).lexically_normal();
        // "missing/" names the file "missing" as much as "missing" does.
        if (!path.empty() && !path.has_filename()) path = path.parent_path();
        candidate.path = ec || path.empty() ? book : path.string();
        fs::file_status status = fs::status(candidate.path, ec);
        // A name that ends in "/" meant a folder: missing, it is missing, not a file of
        // another kind.
        const bool meantFolder = !book.empty() && book.back() == '/';
        if (book.empty() || (meantFolder && !fs::exists(status)))
            candidate.why = "no such file";
        else if (!m_engine.IsSupportedFile(candidate.path))
            candidate.why = "not a " + KindOfFile(m_engine.GetSourceExtensions());
        else if (!fs::exists(status))
            candidate.why = "no such file";
        else if (!fs::is_regular_file(status))
            candidate.why = "not a file";
        else
            candidate.bDuplicate = !seen.insert(candidate.path).second;
        candidates.push_back(std::move(candidate));
    }
    std::map<std::string, int> nameCounts;
    for (const Candidate& candidate : candidates)
        if (!candidate.bDuplicate) ++nameCounts[GetFileNamePart(candidate.path)];
    for (const auto& [name, count] : nameCounts)
        if (count > 1) m_sharedNames.push_back(name);  // the map's order is sorted

    for (Candidate& candidate : candidates) {
        if (candidate.bDuplicate) {
            PrintError("Skipped '" + EscapeForTerminal(candidate.book) + "': listed twice.");
            if (m_options.bJson) PrintLine(BookEventJson({candidate.path, "skipped", "listed twice", {}}));
            continue;
        }
        if (candidate.why.empty() && m_engine.AddItem(candidate.path) < 0) candidate.why = "cannot be added";
        if (candidate.why.empty()) {
            m_paths.push_back(candidate.path);
            continue;
        }
        m_refused.push_back({candidate.book, candidate.path, candidate.why});
    }
    m_nBooks = static_cast<int32_t>(m_paths.size() + m_refused.size());
    m_finalStates.assign(m_paths.size(), STATE_NONE);
    m_kept.assign(m_paths.size(), false);
    m_warned.assign(m_paths.size(), false);
    // A book that cannot be converted has failed, and ends before the batch begins.
    for (const Refused& refused : m_refused) {
        if (m_options.bJson)
            PrintLine(BookEventJson({refused.path, "failed", refused.why, {}}));
        else
            PrintBookLine(NextNumber() + DisplayName(refused.path) + ": Failed: " + EscapeForTerminal(refused.why));
    }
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
        // The folder itself is tested because the return value of create_directories is also false
        // when there was nothing to create.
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
        // The revents fields start at zero, so a poll cut short by a signal falls through
        // harmlessly and the next round picks up the signal's byte.
        pollfd fds[2] = {{m_pStopSignals->ReadEnd(), POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            // Cannot wait for events (out of resources): stop rather than hang.
            Interrupt();
            // Pauses a tenth of a second so that a poll that keeps failing does not spin. The
            // queue is still read below, so the loop can see the batch end.
            usleep(100 * 1000);
        }
        if (fds[0].revents & POLLIN) {
            m_pStopSignals->Drain();
            Interrupt();
        }
        // The pipe is emptied before the queue is taken. In the other order, an event posted
        // between the two steps would lose its wake-up byte and could sit unseen while poll waits.
        DrainPipe(m_wakeRead);
        std::deque<Event> events;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Takes the whole queue at once so that events are handled without m_lock. HandleEvent
            // locks it itself when answering a question, and std::mutex is not recursive.
            events.swap(m_events);
        }
        // HandleEvent stands before the || so that events queued behind the end event are still
        // handled.
        for (const Event& event : events) ended = HandleEvent(event) || ended;
    }
}

int ConsoleBatch::Run() {
    std::string outputFolder;
    if (!PrepareOutputFolder(outputFolder)) return 2;
    // The report's place is checked as the output folder is: before any work is done for it.
    if (!m_options.reportFile.empty()) {
        const std::string problem = ReportPathProblem(m_options.reportFile);
        if (!problem.empty()) {
            PrintError("The report cannot be written: " + EscapeForTerminal(m_options.reportFile) + ": " + problem);
            return 2;
        }
    }

    AddBooks();
    if (!m_paths.empty()) {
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
        DrawProgress();
        StopSignalRoute::Block(true);  // the worker thread inherits the blocked set
        m_engine.Start();
        StopSignalRoute::Block(false);
        EventLoop();
        m_engine.WaitForWorker();
        m_pStopSignals = nullptr;
        WipeProgress();
    }

    BatchOutcome outcome;
    outcome.failed = static_cast<int32_t>(m_refused.size());
    for (size_t i = 0; i < m_finalStates.size(); ++i) outcome.Add(m_finalStates[i], m_kept[i], m_warned[i]);
    const bool bStopped = m_nEngineEnd == STATE_STOPPED || m_bInterrupted;
    if (m_options.bJson)
        PrintLine(BatchEventJson({bStopped ? "stopped" : "finished", outcome}));
    else
        PrintLine(outcome.Summary());
    const bool bReported = m_options.reportFile.empty() || WriteReport();
    if (bStopped) return 130;
    return outcome.failed > 0 || !bReported ? 1 : 0;
}

bool ConsoleBatch::WriteReport() const {
    std::vector<ConvertItem> items;
    for (const Refused& refused : m_refused) {
        ConvertItem item;
        item.strSource = refused.path;
        item.nState = STATE_FAILED;
        item.strReason = refused.why;
        items.push_back(std::move(item));
    }
    for (size_t i = 0; i < m_paths.size(); ++i) items.push_back(m_engine.GetItem(static_cast<int32_t>(i)));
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
    // The event is queued before the byte is written, so a woken main thread finds it. The write
    // cannot block, because the pipe is non-blocking.
    ssize_t ignored = write(m_wakeWrite, "e", 1);  // a full pipe already wakes the loop
    (void)ignored;
}

// Runs on the thread that raises the event: the worker, or the main thread for Start/Stop.
int32_t ConsoleBatch::OnEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue) {
    if (nKind != EVENT_ASK_REPLACE) {
        Event event{nKind, nIndex, nValue};
        // What a job ended with is read now: a later batch would clear it.
        if (nKind == EVENT_ITEM_STATE &&
            (nValue == STATE_FAILED || nValue == STATE_STOPPED || nValue == STATE_FINISHED)) {
            ConvertItem item = m_engine.GetItem(nIndex);
            event.bKept = nValue == STATE_STOPPED && item.bKept;
            if (nValue == STATE_FAILED || event.bKept) event.reason = item.strReason;
            if (nValue == STATE_FINISHED) {
                event.check = std::move(item.check);
                if (item.bWarning) event.warning = item.strWarning;
            }
        }
        Post(event);
        return 0;
    }
    bool bAsk = m_options.existing == ExistingOutput::Ask && m_bAskOnTerminal;
    if (!bAsk) return m_options.existing == ExistingOutput::Replace ? ANSWER_REPLACE : ANSWER_KEEP;
    // The question is asked on the main thread; the worker waits for the answer.
    std::unique_lock<std::mutex> guard(m_lock);
    m_nAnswer = kAnswerPending;
    m_events.push_back({nKind, nIndex, kAnswerPending});
    guard.unlock();
    ssize_t ignored = write(m_wakeWrite, "e", 1);
    (void)ignored;
    guard.lock();
    m_answered.wait(guard, [this] { return m_nAnswer != kAnswerPending; });
    return m_nAnswer;
}

bool ConsoleBatch::HandleEvent(const Event& event) {
    switch (event.nKind) {
    case EVENT_ITEM_STATE: {
        if (event.nIndex < 0 || static_cast<size_t>(event.nIndex) >= m_paths.size()) return false;
        const size_t index = static_cast<size_t>(event.nIndex);
        if (event.nValue == STATE_RUNNING) ++m_nRunning;
        const bool bFinal =
            event.nValue == STATE_FINISHED || event.nValue == STATE_FAILED || event.nValue == STATE_STOPPED;
        if (bFinal && m_finalStates[index] == STATE_RUNNING) --m_nRunning;
        m_finalStates[index] = event.nValue;
        if (event.bKept) m_kept[index] = true;
        if (event.nValue == STATE_FINISHED) m_warned[index] = !event.warning.empty();
        if (m_options.bJson) {
            PrintJobJson(event);
        } else if (bFinal) {
            std::string line = NextNumber() + DisplayName(m_paths[index]) + ": ";
            line += event.bKept ? "Kept" : JobStateText(event.nValue);
            if (!event.reason.empty()) line += ": " + EscapeForTerminal(event.reason);
            if (event.nValue == STATE_FINISHED) {
                if (!event.warning.empty()) line += " with a warning";
                line += ": " + EscapeForTerminal(FinishedDetail(event.check, event.warning));
            }
            PrintBookLine(line);
        } else {
            DrawProgress();
        }
        return false;
    }
    case EVENT_ASK_REPLACE: {
        if (event.nValue != kAnswerPending) return false;
        const int32_t answer = AskReplace(event.nIndex);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_nAnswer = answer;
        }
        m_answered.notify_all();
        return false;
    }
    case EVENT_ENGINE_STATE:
        if (event.nValue == STATE_STOPPED && !m_options.bJson) {
            WipeProgress();
            PrintLine("The converting stopped.");
        }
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
    case STATE_STOPPED: status = event.bKept ? "kept" : "stopped"; break;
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

// Asks on the terminal, unless an earlier answer was for every book to come; a stop signal
// while waiting keeps the file and stops the batch.
int32_t ConsoleBatch::AskReplace(int32_t nIndex) {
    if (m_standing != Standing::None) return m_standing == Standing::ReplaceAll ? ANSWER_REPLACE : ANSWER_KEEP;
    WipeProgress();
    const std::string output = EscapeForTerminal(m_engine.GetItem(nIndex).strOutput);
    const PromptAnswer answer =
        AskReplaceOnTerminal("'" + output + "' already exists.\nDo you want to replace it?", m_pStopSignals->ReadEnd());
    DrawProgress();
    switch (answer) {
    case PromptAnswer::Yes: return ANSWER_REPLACE;
    case PromptAnswer::All: m_standing = Standing::ReplaceAll; return ANSWER_REPLACE;
    case PromptAnswer::None: m_standing = Standing::KeepAll; return ANSWER_KEEP;
    case PromptAnswer::Stopped:
        m_pStopSignals->Drain();
        Interrupt();
        return ANSWER_KEEP;
    case PromptAnswer::EndOfInput:
        // Nobody is left to answer: every later question gets the same answer.
        m_standing = Standing::KeepAll;
        return ANSWER_KEEP;
    case PromptAnswer::No: break;
    }
    return ANSWER_KEEP;
}

void ConsoleBatch::Interrupt() {
    if (m_engine.GetState() != STATE_RUNNING) return;
    m_bInterrupted = true;
    WipeProgress();
    PrintError("Stopping...");
    m_engine.Stop();
}
