// SPDX-License-Identifier: GPL-3.0-or-later
// One book through the three tools: copy into the scratch folder, book to HTML, GIF
// fix-up, HTML to PDF, PDF to EPUB, then the EPUB put in place of the output in one step.
#include "pipeline/MobiEpubEng.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bookcheck/BookCheck.h"
#include "pipeline/BatchReport.h"
#include "pipeline/HtmlFixup.h"
#include "pipeline/OutputPublisher.h"
#include "stdutil/PathHelpers.h"
#include "runner/ToolCommand.h"
#include "workspace/FolderRemoval.h"
#include "workspace/ScratchName.h"
#include "workspace/ScratchReservation.h"
#include "workspace/ToolPath.h"
#include "platform/CoreSlots.h"
#include "platform/Platform.h"
#include "platform/UsableCores.h"

namespace fs = std::filesystem;

// The names one conversion uses. base is a folder that MakeScratchName reserved for this
// conversion alone; the HTML folder lies inside it, so that conversions running at the
// same time (other threads or other instances) never touch each other's pages.
struct MobiEpubEng::ScratchNames {
    std::string base;
    std::string bookCopy;
    std::string htmlFolder;
    std::string htmlPage;
    std::string pdf;
    std::string epub;
};

namespace {

// One tool of the chain: the beginnings of the lines in which it says why it failed, and
// what the user is told when it fails without saying why.
struct Stage {
    const char* tool;
    std::span<const std::string_view> messagePrefixes;
    const char* failure;
    const char* tooLong;  // when it was ended for running too long
    // Whether the memory limit also bounds all the tool maps, shared memory included. The
    // renderer's web engine reserves gigabytes of address space it never touches: only its
    // private memory is bounded (and bubblewrap isolates it).
    bool boundAddressSpace;
};

constexpr std::string_view kBookToPagePrefixes[] = {"mobi2html: "};
// The wrapper speaks as "wkhtmltopdf wrapper"; the program it runs may speak for itself.
constexpr std::string_view kPageToPdfPrefixes[] = {"wkhtmltopdf wrapper: ", "wkhtmltopdf: "};
constexpr std::string_view kPdfToEpubPrefixes[] = {"Pdf2Epub: "};

const Stage kBookToPage{"mobi2html", kBookToPagePrefixes, "the book could not be turned into a page",
                        "turning the book into a page took too long", true};
const Stage kPageToPdf{"wkhtmltopdf", kPageToPdfPrefixes, "the page could not be rendered as a PDF",
                       "rendering the page as a PDF took too long", false};
const Stage kPdfToEpub{"Pdf2Epub", kPdfToEpubPrefixes, "the PDF could not be turned into an EPUB",
                       "turning the PDF into an EPUB took too long", true};

// The renderer's wrapper says this, as one whole line, when it renders without the sandbox.
constexpr std::string_view kUnsandboxedLine =
    "wkhtmltopdf wrapper: no sandbox available; running with the safe settings only";
const char kUnsandboxedWarning[] = "converted without the sandbox";
// The wrapper's lines that carry a warning for the user, and the most of one that is kept.
constexpr std::string_view kRendererWarningPrefix = "wkhtmltopdf wrapper: warning: ";
constexpr size_t kRendererWarningLimit = 400;

// The most threads the check of one EPUB reads its text documents on: beyond a few, starting
// them and opening the archive for each costs what they save on a book's few dozen chapters.
constexpr int32_t kMaxCheckThreads = 4;

// The free cores of the batch's slots, so many that with the one the book holds there are at
// most `most`: each adds a thread to a step of a lone book, while a full batch's books stay on
// one core each. None without slots.
std::vector<platform::CoreSlot> TakeFreeCores(const std::string& coreSlots, int32_t most) {
    std::vector<platform::CoreSlot> cores;
    while (!coreSlots.empty() && static_cast<int32_t>(cores.size()) + 1 < most) {
        platform::CoreSlot core;
        if (!core.TryTake(coreSlots)) break;
        cores.push_back(std::move(core));
    }
    return cores;
}

const char kCopyFailed[] = "the book could not be copied";
const char kScratchFailed[] = "the scratch folder could not be used";
const char kPublishFailed[] = "the EPUB could not be written to the output folder";
const char kInternalError[] = "the conversion ran into an internal error";
// The last tool left a file that no reader could open as a book.
const char kNoReadableEpub[] = "Pdf2Epub wrote no readable EPUB";
// A tool's own words for running out of memory, and what the user is told instead.
constexpr std::string_view kOutOfMemoryWords[] = {"out of memory", "bad_alloc", "Cannot allocate memory"};
const char kOverMemoryLimit[] = "the book needs more memory than a conversion may use";
// The start of a path inside the scratch folder, and what the user reads in its place.
const char kScratchFileWords[] = "a scratch file";

// "step: system's reason", or the step alone when the system gave none.
std::string WithCause(const char* step, const std::string& cause) {
    return cause.empty() ? std::string(step) : std::string(step) + ": " + cause;
}

// Replaces every path inside the scratch folder in text (up to the next white space,
// quote or colon; with its quotes, if quoted) by words: a tool that names its scratch
// file tells the user nothing they could find.
std::string WithoutScratchPaths(std::string text, const std::string& scratchFolder) {
    if (scratchFolder.empty()) return text;
    for (size_t pos = text.find(scratchFolder); pos != std::string::npos; pos = text.find(scratchFolder, pos)) {
        size_t end = text.find_first_of(" \t\"':", pos);
        if (end == std::string::npos) end = text.size();
        size_t start = pos;
        if (start > 0 && end < text.size() && (text[start - 1] == '"' || text[start - 1] == '\'') &&
            text[end] == text[start - 1]) {
            --start;
            ++end;
        }
        text.replace(start, end - start, kScratchFileWords);
        pos = start + sizeof kScratchFileWords - 1;
    }
    return text;
}

// One tidy line: control characters (a tool may write anything) become spaces, and the
// spaces at either end go.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Why a stage left no result: the last line in which its tool names the cause, without
// the tool's prefix and without a leading "<scratch file>: " (the tools name the file
// they were given, which means nothing to the user); else the stage's own text.
std::string StageFailure(const ToolOutputTail& output, const Stage& stage,
                         const std::vector<std::string>& scratchFiles) {
    std::optional<std::string> said = output.LastLineAfter(stage.messagePrefixes);
    // A warning is not why the stage failed.
    if (!said || said->starts_with("warning: ")) return stage.failure;
    std::string reason = *said;
    for (const std::string& file : scratchFiles) {
        const std::string fullName = file + ": ", shortName = GetFileNamePart(file) + ": ";
        if (reason.starts_with(fullName)) {
            reason.erase(0, fullName.size());
            break;
        }
        if (reason.starts_with(shortName)) {
            reason.erase(0, shortName.size());
            break;
        }
    }
    reason = OneLine(WithoutScratchPaths(reason, GetScratchFolder()));
    for (std::string_view words : kOutOfMemoryWords) {
        if (reason.find(words) != std::string::npos) return kOverMemoryLimit;
    }
    return reason.empty() ? stage.failure : reason;
}

// Why a tool run that ended without a word from the tool left no result.
std::string SilentEndFailure(const Stage& stage, const ToolRunResult& run) {
    switch (run.end) {
    case ToolEnd::TimedOut: return stage.tooLong;
    case ToolEnd::NotStarted: return run.strProblem.empty() ? std::string(kScratchFailed) : run.strProblem;
    default: break;
    }
    // The shell's status for a command it cannot find or cannot run.
    if (run.nExitStatus == 127) return std::string("the tool ") + stage.tool + " is missing";
    if (run.nExitStatus == 126) return std::string("the tool ") + stage.tool + " cannot be run";
    // Killed by a signal (128 + number): a crash or an allocation that the memory limit
    // refused, which the tool could not report.
    if (run.nExitStatus > 128) return std::string(stage.failure) + ": the tool crashed or ran out of memory";
    return stage.failure;
}

// The time one tool may take on a book: longer for bigger books.
int64_t ToolTimeLimitMs(const std::string& book, int64_t baseSeconds, int64_t secondsPerMegabyte) {
    std::error_code ec;
    uintmax_t size = fs::file_size(book, ec);
    if (ec) size = 0;
    int64_t megabytes = static_cast<int64_t>((size + (1u << 20) - 1) >> 20);
    return (baseSeconds + secondsPerMegabyte * megabytes) * 1000;
}

std::string PageArguments(int32_t width, int32_t height) {
    return "--page-width " + std::to_string(width) + " --page-height " + std::to_string(height);
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsNonEmptyFile(const std::string& path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    return !ec && fs::is_regular_file(status) && fs::file_size(path, ec) > 0 && !ec;
}

}  // namespace

void MobiEpubEng::OnToolOutput(const char* /*text*/) {}

void MobiEpubEng::SetPageSize(int32_t nWidth, int32_t nHeight) {
    if (IsWorkerActive()) return;
    m_nPageWidth = nWidth;
    m_nPageHeight = nHeight;
}

ToolOutputTail& MobiEpubEng::StageOutput() {
    static thread_local ToolOutputTail t_output;
    return t_output;
}

LineWatch& MobiEpubEng::UnsandboxedNotice() {
    static thread_local LineWatch t_notice(kUnsandboxedLine);
    return t_notice;
}

LineAfterWatch& MobiEpubEng::RendererWarning() {
    static thread_local LineAfterWatch t_warning(kRendererWarningPrefix, kRendererWarningLimit);
    return t_warning;
}

void MobiEpubEng::RecordToolOutput(const char* text) {
    StageOutput().Append(text);
    UnsandboxedNotice().Append(text);
    RendererWarning().Append(text);
}

void MobiEpubEng::SetRequireSandbox(bool bRequire) {
    if (IsWorkerActive()) return;
    m_bRequireSandbox = bRequire;
}

void MobiEpubEng::SetToolTimeLimit(int64_t nBaseSeconds, int64_t nSecondsPerMegabyte) {
    if (IsWorkerActive()) return;
    m_nToolSecondsBase = nBaseSeconds;
    m_nToolSecondsPerMegabyte = nSecondsPerMegabyte;
}

MobiEpubEng::OutputCheck MobiEpubEng::CheckOutput(BookPageCheck& pageCheck, const ScratchNames& names,
                                                  const std::string& coreSlots, int64_t startedMs) {
    OutputCheck result;
    std::vector<platform::CoreSlot> cores =
        TakeFreeCores(coreSlots, std::min(platform::UsableCores(), kMaxCheckThreads));
    result.check = pageCheck.CheckEpub(names.epub, static_cast<int32_t>(cores.size()) + 1);
    cores.clear();
    if (result.check.BelowBar()) result.warning = DescribeCheck(result.check);
    if (UnsandboxedNotice().Seen())
        result.warning += (result.warning.empty() ? "" : "; ") + std::string(kUnsandboxedWarning);
    if (const std::string& said = RendererWarning().Rest(); !said.empty())
        result.warning += (result.warning.empty() ? "" : "; ") + OneLine(said);
    result.convertMs = NowMs() - startedMs;
    return result;
}

void MobiEpubEng::PrepareBatch(const std::string& outputFolder) {
    // What dead instances left behind; the folders and files of running ones are locked.
    RemoveStaleScratch();
    RemoveStaleTemporaries(outputFolder);
}

bool MobiEpubEng::Convert(const std::string& source, const std::string& output) {
    ScratchReservation scratch;
    ScratchNames names;
    bool result = false;
    std::string failure;
    StageOutput().Clear();
    UnsandboxedNotice().Clear();
    RendererWarning().Clear();
    // Nothing may escape to the worker thread (it would end the program); whatever
    // happens, the scratch files go.
    try {
        if (!scratch.Reserve("tmpmobi")) {
            failure = WithCause(kScratchFailed, std::strerror(errno));
        } else {
            // Everything of this conversion, the tools' own temporary files included, lies
            // in its reserved folder: one folder to remove, or for a later start to find.
            names.base = scratch.Path();
            std::string name = GetFileNamePart(names.base);
            names.bookCopy = names.base + "/" + name + ".mobi";
            names.htmlFolder = names.base + "/html";
            names.htmlPage = names.htmlFolder + "/" + name + ".html";
            names.pdf = names.base + "/" + name + ".pdf";
            names.epub = names.base + "/" + name + ".epub";
            result = RunStages(names, source, output, failure);
        }
    } catch (const std::exception& error) {
        platform::Trace(std::string("Convert failed: ") + error.what());
        result = false;
        if (failure.empty()) failure = kInternalError;
    }
    scratch.Release();
    if (!result && IsRunning() && !failure.empty()) SetFailureReason(failure);
    return result;
}

bool MobiEpubEng::RunStages(ScratchNames& names, const std::string& source, const std::string& output,
                            std::string& failure) {
    const int64_t startedMs = NowMs();
    const std::string pageArguments =
        (m_bRequireSandbox ? "--require-sandbox " : "") + PageArguments(m_nPageWidth, m_nPageHeight);
    const std::vector<std::string> scratchFiles = {names.bookCopy, names.htmlPage, names.pdf, names.epub};
    const ToolLimits limits{ToolTimeLimitMs(source, m_nToolSecondsBase, m_nToolSecondsPerMegabyte), TOOL_MEMORY_LIMIT};
    // Each stage: stop when the engine has left the running state before or during it.
    // A stage that leaves no result does not end the chain (the next tool runs all the
    // same), but the first one to fail is the reason given for the job.
    auto runStage = [&](const Stage& stage, const std::string& args, const std::string& input,
                        const std::string& target, const std::string& result) {
        StageOutput().Clear();
        std::string command = BuildToolCommand(GetToolPath(stage.tool), args, input, target);
        ToolLimits stageLimits = limits;
        if (stage.boundAddressSpace) stageLimits.nAddressSpaceBytes = TOOL_MEMORY_LIMIT;
        // The renderer and Pdf2Epub may use the cores the batch leaves free.
        if ((&stage == &kPageToPdf || &stage == &kPdfToEpub) && !CoreSlotsFolder().empty())
            command = WithToolEnvironment(platform::kCoreSlotsVariable, CoreSlotsFolder(), command);
        ToolRunResult run;
        bool ran = IsRunning() && RunTool(command, stageLimits, &run) && IsRunning();
        if (failure.empty() && IsRunning() && (!ran || !IsNonEmptyFile(result))) {
            failure = StageFailure(StageOutput(), stage, scratchFiles);
            // A time limit or a script that could not be written outweighs what the tool said.
            if (failure == stage.failure || run.end == ToolEnd::TimedOut || run.end == ToolEnd::NotStarted)
                failure = SilentEndFailure(stage, run);
        }
        return ran;
    };

    // The source is only read; the copy is what the tools get.
    if (std::string cause; !CopyPrivateFile(source, names.bookCopy, cause)) {
        failure = WithCause(kCopyFailed, cause);
        return false;
    }
    if (!runStage(kBookToPage, "", names.bookCopy, names.htmlFolder, names.htmlPage)) return false;
    // A book without a title is called by its file name.
    std::string title = GetFileNamePart(source);
    if (size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) title.erase(dot);
    // The pictures are converted on this book's core and the free ones; without the batch's
    // slots, on a few threads.
    std::vector<platform::CoreSlot> fixupCores = TakeFreeCores(CoreSlotsFolder(), platform::UsableCores());
    const size_t fixupThreads = CoreSlotsFolder().empty() ? 0 : fixupCores.size() + 1;
    std::string rewrittenPage = FixHtmlImages(
        names.htmlPage, [this] { return IsRunning(); }, title, fixupThreads);
    fixupCores.clear();
    if (!IsRunning()) return false;
    // The page is final now (the fix-up wrote its copy beside it): the check reads it while
    // the renderer and Pdf2Epub work, and only the EPUB is left to read once they are done.
    // Leaving early, for a stop or a failure, stops that reading and waits for it.
    BookPageCheck pageCheck(names.htmlPage);
    if (!runStage(kPageToPdf, pageArguments, rewrittenPage, names.pdf, names.pdf)) return false;
    if (!runStage(kPdfToEpub, "", names.pdf, names.epub, names.epub)) return false;
    // A missing or empty EPUB means a tool failed: the output stays as it was.
    if (!IsNonEmptyFile(names.epub)) return false;
    // The tools have ended, and only the page and the EPUB are read from here on: the
    // book's copy, the PDF and the page's images go while the check reads, and Convert
    // is left with a few files to remove. Without a thread, Convert removes them all.
    std::jthread tidying;
    try {
        tidying = std::jthread([&names] {
            try {
                RemoveFolderContentsExcept(names.base, {names.epub, names.htmlPage});
            } catch (const std::exception&) {
                // What is left goes with the scratch folder.
            }
        });
    } catch (const std::system_error&) {
    }
    // Copied beside the output (out of sight until it is put in place) while the check reads
    // the EPUB, so that only a link or a rename is left once the check is done. A book that
    // is not published, for whatever reason, leaves no trace of that copy.
    PreparedFile prepared(names.epub, output);
    // Checked before it is published, so that what the check read is what the user gets;
    // the job carries the figures once the EPUB is in place.
    const OutputCheck checked = CheckOutput(pageCheck, names, CoreSlotsFolder(), startedMs);
    // Nothing that is not an EPUB takes the place of the output, an old one included.
    if (!checked.check.bEpubReadable) {
        failure = kNoReadableEpub;
        return false;
    }
    std::string problem;
    switch (prepared.Publish(ReplaceAllowed(), problem)) {
    case PublishResult::Published:
        SetOutputCheck(FiguresOfCheck(checked.check), checked.convertMs, checked.warning);
        return true;
    case PublishResult::TargetTaken: ReportOutputKept(); return false;
    case PublishResult::Failed: failure = WithCause(kPublishFailed, problem); return false;
    }
    return false;
}
