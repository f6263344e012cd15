// SPDX-License-Identifier: GPL-3.0-or-later
// wkhtmltopdf [OPTION]... PAGE PDF
// Runs the system's wkhtmltopdf on a page with JavaScript, plugins, network and file access
// outside the page's folder turned off, in a sandbox where the machine allows one. The PDF is
// first written to a private folder beside the target; only a complete PDF is moved to the
// target, after its document information (title, author, language from the page's head) and
// the record of the page's internal links have been added (read from the page while it
// renders). A large page is rendered in parts side by side when cores are free (see
// RenderParts) and the parts joined into one PDF. Exit status 0 means the PDF was written;
// otherwise a one-line reason is printed and the private folder is gone (a termination
// request included).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <thread>
#include <string>
#include <system_error>
#include <vector>

#include "tools/wkhtmltopdf/ChildProcess.h"
#include "tools/wkhtmltopdf/FontCoverage.h"
#include "tools/wkhtmltopdf/PageLinks.h"
#include "tools/wkhtmltopdf/PageSplit.h"
#include "tools/wkhtmltopdf/PartRunner.h"
#include "tools/wkhtmltopdf/PdfJoin.h"
#include "tools/wkhtmltopdf/PageExtras.h"
#include "tools/wkhtmltopdf/PdfMetadata.h"
#include "tools/wkhtmltopdf/Sandbox.h"
#include "tools/wkhtmltopdf/StopSignals.h"
#include "tools/wkhtmltopdf/WrapperArgs.h"
#include "platform/CoreSlots.h"
#include "platform/UsableCores.h"

namespace fs = std::filesystem;
using namespace wrapper;

namespace {

constexpr int kTimeLimitSeconds = 30 * 60;
// TOMEWRIGHT_RENDER_PARTS=N renders a page in N parts where it can be split (1 to kMaxParts).
constexpr const char* kPartsVariable = "TOMEWRIGHT_RENDER_PARTS";
constexpr int kMaxParts = 64;
// A larger page is rendered whole: its parts would hold it in memory twice more.
constexpr std::uintmax_t kMaxSplitPageBytes = 64ull << 20;
// TOMEWRIGHT_WRAPPER_TIMES=1 prints the wrapper's stage times (see StageTimes).
constexpr const char* kTimesVariable = "TOMEWRIGHT_WRAPPER_TIMES";
const char* const kStopped = "stopped by a signal before the PDF was finished";

int Fail(const std::string& reason) {
    std::fprintf(stderr, "wkhtmltopdf wrapper: %s\n", reason.c_str());
    return 1;
}

// The whole file, read in one piece.
bool ReadFile(const fs::path& path, std::string& data) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 0) return false;
    data.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    return static_cast<bool>(file.read(data.data(), static_cast<std::streamsize>(data.size())));
}

// Removes the private output folder whatever happens.
struct PrivateFolder {
    fs::path path;
    ~PrivateFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

int Run(int argc, char** argv);

// How many parts to render the page in, and on which cores: the number forced by the
// environment, else the book's own core and every slot of the batch that is free now.
// Only free cores count: a part that waited for one would run after the others and cost a
// renderer start and the join for nothing, as in a batch whose books hold every slot.
struct PartsChoice {
    int parts = 1;
    std::size_t minPartBytes = kPartBytes;
    std::size_t minPageBytes = kMinSplitPageBytes;
    std::string slotFolder;
    std::vector<platform::CoreSlot> cores;  // held for the parts beyond the book's own core
};

PartsChoice ChooseParts() {
    PartsChoice choice;
    if (const char* folder = std::getenv(platform::kCoreSlotsVariable); folder && *folder == '/') {
        if (const int slots = platform::CountCoreSlots(folder); slots > 0) {
            choice.slotFolder = folder;
            for (int i = 1; i < slots && i < kMaxParts; ++i) {
                platform::CoreSlot core;
                if (!core.TryTake(folder)) break;
                choice.cores.push_back(std::move(core));
            }
            choice.parts = 1 + static_cast<int>(choice.cores.size());
        }
    }
    if (const char* forced = std::getenv(kPartsVariable); forced && *forced) {
        const int n = std::atoi(forced);
        if (n >= 1 && n <= kMaxParts) {
            choice.parts = n;
            choice.minPartBytes = 1;
            choice.minPageBytes = 0;
        }
    }
    return choice;
}

// fn(page) on a thread of its own; on this one, when its result is asked for, when no thread
// can be made.
template <typename Fn>
auto Alongside(Fn fn, const std::string& page) -> std::future<decltype(fn(page))> {
    try {
        return std::async(std::launch::async, fn, page);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, fn, page);
    }
}

// A PDF that the renderer finished: the header at the start, the end marker near the end.
// Only those two places are read.
bool FileLooksComplete(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string head(5, '\0');
    if (!file.read(head.data(), 5) || head != "%PDF-") return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 64) return false;
    const std::streamoff tailSize = std::min<std::streamoff>(size, 1024);
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    file.seekg(size - tailSize);
    if (!file.read(tail.data(), tailSize)) return false;
    return tail.find("%%EOF") != std::string::npos;
}

// With TOMEWRIGHT_WRAPPER_TIMES=1, a line on the wrapper's own stages in milliseconds from
// the start of main: the split done (the checks started beside it), the renderer started,
// the rendering ended, the PDF in place.
struct StageTimes {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    double split = 0, firstStart = 0, rendered = 0, done = 0;

    void Mark(double& stage) const { stage = std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }
    void Print() const {
        const char* wanted = std::getenv(kTimesVariable);
        if (!wanted || std::string(wanted) != "1") return;
        std::fprintf(stderr,
                     "wkhtmltopdf wrapper: stages in ms: split %.1f, renderer started %.1f, rendered %.1f, done %.1f\n",
                     split, firstStart, rendered, done);
    }
};

}  // namespace

int main(int argc, char** argv) {
    BlockStopSignals();
    // SIGCHLD too, before any thread is made: the threads that work beside the renderer
    // inherit the mask, so that a child's end always reaches the thread that waits for it
    // (an unblocked thread would take it and drop it). Children get it unblocked.
    const sigset_t childEnds = ChildWaitSignals();
    sigprocmask(SIG_BLOCK, &childEnds, nullptr);
    // An error thrown anywhere ends here, after the private folder was removed on its way.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory");
    } catch (const std::exception& e) {
        return Fail(std::string("internal error: ") + e.what());
    }
}

namespace {

// The size of an image the page names as a plain file of its own folder; 0 otherwise.
std::uintmax_t ImageFileBytes(const std::string& folder, const std::string& src) {
    if (src.empty() || src.find('/') != std::string::npos || src.find('%') != std::string::npos || src == "..")
        return 0;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::path(folder) / src, ec);
    return ec ? 0 : size;
}

std::string TimeLimitReason() {
    return "wkhtmltopdf did not finish within " + std::to_string(kTimeLimitSeconds / 60) + " minutes";
}

std::string NoPdfReason(const ChildResult& run, const std::string& error) {
    return "wkhtmltopdf wrote no complete PDF (exit status " +
           (run.exited ? std::to_string(run.exitCode) : std::string("abnormal")) + ")" +
           (error.empty() ? "" : ": " + error);
}

// Writes each part of the page into the private folder as a page of its own: the requests
// for their PDFs, or the reason when one cannot be written. The parts see the page's folder
// through their <base>, and the renderer the same folders as for the whole page.
std::string WriteParts(const std::vector<std::string>& parts, const RenderRequest& request,
                       std::vector<RenderRequest>& partRequests) {
    const fs::path folder(request.outputFolder);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        RenderRequest part = request;
        part.page = (folder / ("part-" + std::to_string(i) + ".html")).string();
        part.outputPdf = (folder / ("part-" + std::to_string(i) + ".pdf")).string();
        std::ofstream out(part.page, std::ios::binary);
        out.write(parts[i].data(), static_cast<std::streamsize>(parts[i].size()));
        out.close();
        if (!out) return "cannot write a part of the page into " + request.outputFolder;
        partRequests.push_back(std::move(part));
    }
    return {};
}

// Whether the sandbox works, asked of bubblewrap at the start and answered when first
// needed; the trial is waited for (and its process collected) by the end at the latest.
class SandboxAnswer {
public:
    explicit SandboxAnswer(bool trySandbox) {
        if (trySandbox) m_check = StartSandboxCheck();
    }
    ~SandboxAnswer() { Works(); }
    SandboxAnswer(const SandboxAnswer&) = delete;
    SandboxAnswer& operator=(const SandboxAnswer&) = delete;

    // Bubblewrap is there and is being tried: the renderer starts in the sandbox before the
    // answer, and starts again without it in the rare case that the answer is no.
    bool Trying() const { return m_check.pid >= 0 || m_answered; }
    bool Works() {
        if (!m_answered && m_check.pid >= 0) {
            m_works = SandboxCheckPassed(m_check);
            m_answered = true;
        }
        return m_works;
    }

private:
    WaitedChild m_check;
    bool m_answered = false;
    bool m_works = false;
};

// What one rendering of the page came to: "" or the reason it failed; or that it ran in a
// sandbox that turned out not to work here, so that nothing it did counts.
struct Rendering {
    std::string failure;
    bool sandboxFailed = false;
};

// Renders each part into its own PDF, side by side as the free cores allow, and joins them
// into request.outputPdf with the document information, in one write.
Rendering RenderParts(const std::vector<RenderRequest>& parts, const RenderRequest& request, bool sandboxed,
                      SandboxAnswer& sandbox, PartsChoice& choice, const std::shared_future<DocumentInfo>& pageInfo,
                      StageTimes& times) {
    PartsPlan plan;
    std::vector<std::string> pdfs;
    for (const RenderRequest& part : parts) {
        Command command = sandboxed ? SandboxedCommand(part) : DirectCommand(part);
        ShareFontConfiguration(command, sandboxed);
        plan.commands.push_back(std::move(command));
        pdfs.push_back(part.outputPdf);
    }
    plan.slotFolder = choice.slotFolder;
    plan.cores = std::move(choice.cores);
    plan.localLimit = platform::UsableCores();
    plan.timeLimitSeconds = kTimeLimitSeconds;
    // Each part's PDF is read and its pages copied as soon as it is there, while the later
    // parts still render, and the document information added to the first; what is left of
    // the join is the one write at the end.
    PdfJoiner joiner(pdfs.size(), pageInfo);
    plan.partDone = [&pdfs, &joiner](std::size_t index) {
        if (!FileLooksComplete(pdfs[index])) return false;
        joiner.PartReady(index, pdfs[index]);
        return true;
    };
    times.Mark(times.firstStart);
    const PartsRun run = RunParts(std::move(plan));
    times.Mark(times.rendered);
    if (run.interruptedBy != 0) return {kStopped};
    if (run.timedOut) return {TimeLimitReason()};
    if (sandboxed && !sandbox.Works()) return {{}, true};
    if (run.failedPart >= 0) return {NoPdfReason(run.failedResult, run.error)};
    if (!run.allEnded) return {run.error.empty() ? "wkhtmltopdf could not be started" : run.error};
    if (StopRequested()) return {kStopped};
    std::string error;
    if (!joiner.Finish(request.outputPdf, nullptr, error)) return {error};
    if (!FileLooksComplete(request.outputPdf)) return {"the joined PDF is not complete"};
    std::fprintf(stderr, "wkhtmltopdf wrapper: rendered in %zu parts, at most %d at once; %s\n", parts.size(),
                 run.mostAtOnce, PartTimes(run).c_str());
    return {};
}

// Renders the whole page into request.outputPdf and adds the document information.
Rendering RenderWhole(const RenderRequest& request, bool sandboxed, SandboxAnswer& sandbox,
                      const std::shared_future<DocumentInfo>& pageInfo, StageTimes& times) {
    Command command = sandboxed ? SandboxedCommand(request) : DirectCommand(request);
    ShareFontConfiguration(command, sandboxed);
    times.Mark(times.firstStart);
    std::string error;
    const ChildResult run = RunChild(command.argv, command.env, kTimeLimitSeconds, /*quiet=*/false, error);
    times.Mark(times.rendered);
    if (run.interruptedBy != 0) return {kStopped};
    if (run.timedOut) return {TimeLimitReason()};
    if (sandboxed && !sandbox.Works()) return {{}, true};
    if (!run.started) return {error};
    // The renderer's exit status says nothing useful (1 whenever a resource was blocked):
    // the PDF itself decides.
    if (!FileLooksComplete(request.outputPdf)) return {NoPdfReason(run, error)};
    if (std::string infoError; !WriteDocumentInfo(request.outputPdf, pageInfo.get(), infoError)) return {infoError};
    return {};
}

int Run(int argc, char** argv) {
    StageTimes times;
    WrapperArgs args;
    std::string error;
    if (!ParseWrapperArgs(std::vector<std::string>(argv + 1, argv + argc), args, error)) return Fail(error);

    // Whether the sandbox works is asked of bubblewrap first; the renderer starts in it
    // without waiting for the answer (the checks and the split run meanwhile).
    // TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX=1 skips the sandbox where it is known not to work.
    const char* noSandbox = std::getenv("TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX");
    SandboxAnswer sandbox(!(noSandbox && std::string(noSandbox) == "1"));
    if (!sandbox.Trying() && args.requireSandbox)
        return Fail("no sandbox available, and rendering without it was not allowed");
    // This line is how the program learns that a page was rendered without the sandbox: it
    // matches the line whole, so its words stay as they are.
    const char* const noSandboxLine =
        "wkhtmltopdf wrapper: no sandbox available; running with the safe settings only\n";
    if (!sandbox.Trying()) std::fputs(noSandboxLine, stderr);

    const fs::path pdf = args.pdf;
    std::string folderTemplate = (pdf.parent_path() / ("." + pdf.filename().string() + ".XXXXXX")).string();
    if (mkdtemp(folderTemplate.data()) == nullptr) return Fail("cannot write in the folder of " + pdf.string());
    PrivateFolder work{folderTemplate};

    RenderRequest request;
    request.options = args.options;
    request.page = args.page;
    request.pageFolder = fs::path(args.page).parent_path().string();
    request.outputFolder = work.path.string();
    request.outputPdf = (work.path / "out.pdf").string();

    // Characters no font draws vanish from the PDF without a word from the renderer. The
    // coverage is found beside the rendering; its warning is printed once the renderer is done.
    std::future<std::string> fontWarning = Alongside(PageFontWarning, args.page);
    // The document information is read from the page while the renderer works on it.
    const std::shared_future<DocumentInfo> pageInfo = Alongside(ReadPageExtras, args.page).share();

    PartsChoice choice = ChooseParts();
    std::vector<std::string> parts;
    std::error_code sizeError;
    if (choice.parts > 1 && fs::file_size(args.page, sizeError) <= kMaxSplitPageBytes && !sizeError) {
        std::string html;
        if (ReadFile(args.page, html))
            parts = SplitPage(
                html, choice.parts, request.pageFolder, choice.minPartBytes,
                [&request](const std::string& src) { return ImageFileBytes(request.pageFolder, src); },
                choice.minPageBytes);
    }
    // Cores taken beyond the parts there are to render go back to the batch at once.
    while (choice.cores.size() + 1 > std::max<std::size_t>(parts.size(), 1)) choice.cores.pop_back();
    std::vector<RenderRequest> partRequests;
    if (parts.size() > 1) {
        if (const std::string failure = WriteParts(parts, request, partRequests); !failure.empty())
            return Fail(failure);
    }
    parts.clear();
    times.Mark(times.split);
    if (StopRequested()) return Fail(kStopped);

    std::fflush(stdout);
    auto render = [&](bool sandboxed) {
        return partRequests.size() > 1 ? RenderParts(partRequests, request, sandboxed, sandbox, choice, pageInfo, times)
                                       : RenderWhole(request, sandboxed, sandbox, pageInfo, times);
    };
    Rendering rendering = render(sandbox.Trying());
    if (rendering.sandboxFailed) {
        // The sandbox the renderer started in does not work here: nothing it wrote counts,
        // and the page is rendered again without it.
        if (args.requireSandbox) return Fail("no sandbox available, and rendering without it was not allowed");
        std::fputs(noSandboxLine, stderr);
        std::error_code ec;
        fs::remove(request.outputPdf, ec);
        for (const RenderRequest& part : partRequests) fs::remove(part.outputPdf, ec);
        rendering = render(false);
    }
    // The program shows this line, after "warning: ", as a warning on the book.
    if (const std::string fonts = fontWarning.get(); !fonts.empty())
        std::fprintf(stderr, "wkhtmltopdf wrapper: warning: %s\n", fonts.c_str());
    if (!rendering.failure.empty()) return Fail(rendering.failure);

    if (StopRequested()) return Fail(kStopped);
    std::error_code ec;
    fs::rename(request.outputPdf, pdf, ec);
    if (ec) return Fail("cannot move the PDF to " + pdf.string() + ": " + ec.message());
    times.Mark(times.done);
    times.Print();
    return 0;
}

}  // namespace
