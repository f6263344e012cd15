// One book through the three tools: copy into the scratch folder, book to HTML, GIF
// fix-up, HTML to PDF, PDF to EPUB, then the EPUB put in place of the output in one step.
#include "pipeline/MobiEpubEng.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pipeline/HtmlFixup.h"
#include "pathutil/PathHelpers.h"
#include "workspace/Workspace.h"
#include "platform/Platform.h"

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
    std::string epub;  // formed before stage 3
};

namespace {

// One tool of the chain: the beginnings of the lines in which it says why it failed, and
// what the user is told when it fails without saying why.
struct Stage {
    const char* tool;
    std::span<const std::string_view> messagePrefixes;
    const char* failure;
};

constexpr std::string_view kBookToPagePrefixes[] = {"mobi2html: "};
// The wrapper speaks as "wkhtmltopdf wrapper"; the program it runs may speak for itself.
constexpr std::string_view kPageToPdfPrefixes[] = {"wkhtmltopdf wrapper: ", "wkhtmltopdf: "};
constexpr std::string_view kPdfToEpubPrefixes[] = {"Pdf2Epub: "};

const Stage kBookToPage{"mobi2html", kBookToPagePrefixes, "the book could not be turned into a page"};
const Stage kPageToPdf{"wkhtmltopdf", kPageToPdfPrefixes, "the page could not be rendered as a PDF"};
const Stage kPdfToEpub{"Pdf2Epub", kPdfToEpubPrefixes, "the PDF could not be turned into an EPUB"};

const char kCopyFailed[] = "the book could not be copied";
const char kPublishFailed[] = "the EPUB could not be written to the output folder";
const char kInternalError[] = "the conversion ran into an internal error";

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
    if (!said) return stage.failure;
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
    reason = OneLine(reason);
    return reason.empty() ? stage.failure : reason;
}

std::string PageArguments(int32_t width, int32_t height) {
    return "--page-width " + std::to_string(width) + " --page-height " + std::to_string(height);
}

bool IsNonEmptyFile(const std::string& path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    return !ec && fs::is_regular_file(status) && fs::file_size(path, ec) > 0 && !ec;
}

bool CopyBytes(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// Puts a copy of source at target without ever leaving target half-written: the bytes go
// to a hidden temporary file in target's folder, which then replaces target by rename.
// On any failure the temporary file is removed and target is as it was.
bool PublishFile(const std::string& source, const std::string& target) {
    static std::atomic<unsigned> s_nCounter{0};
    fs::path targetPath(target);
    std::string unique = "." + std::to_string(getpid()) + "." + std::to_string(s_nCounter++) + ".tmp";
    std::string name = "." + targetPath.filename().string() + unique;
    if (name.size() > NAME_MAX) name = ".tomewright" + unique;  // a long name must not fail the job
    std::string temporary = (targetPath.parent_path() / name).string();

    // The tool's result is read as the file it wrote, never through a link left in its place.
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = CopyBytes(in, out);
    close(in);
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

void RemoveFile(const std::string& path) {
    std::error_code ec;
    if (!path.empty() && !fs::is_directory(fs::symlink_status(path, ec))) fs::remove(path, ec);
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

void MobiEpubEng::RecordToolOutput(const char* text) { StageOutput().Append(text); }

bool MobiEpubEng::Convert(const std::string& source, const std::string& output) {
    ScratchNames names;
    bool result = false;
    std::string failure;
    StageOutput().Clear();
    // Nothing may escape to the worker thread (it would end the program); whatever
    // happens, the scratch files go.
    try {
        names.base = MakeScratchName("tmpmobi");
        if (names.base.empty()) {
            failure = kCopyFailed;
        } else {
            names.bookCopy = names.base + ".mobi";
            names.htmlFolder = names.base + "/html";
            names.htmlPage = names.htmlFolder + "/" + GetFileNamePart(names.base) + ".html";
            names.pdf = names.base + ".pdf";
            result = RunStages(names, source, output, failure);
        }
    } catch (const std::exception& error) {
        platform::Trace(std::string("Convert failed: ") + error.what());
        result = false;
        if (failure.empty()) failure = kInternalError;
    }
    RemoveFile(names.bookCopy);
    RemoveFile(names.pdf);
    RemoveFile(names.epub);
    RemoveFolder(names.htmlFolder);
    RemoveFolder(names.base);
    if (!result && IsRunning()) SetFailureReason(failure.empty() ? kInternalError : failure);
    return result;
}

bool MobiEpubEng::RunStages(ScratchNames& names, const std::string& source, const std::string& output,
                            std::string& failure) {
    const std::string pageArguments = PageArguments(m_nPageWidth, m_nPageHeight);
    const std::vector<std::string> scratchFiles = {names.bookCopy, names.htmlPage, names.pdf,
                                                   names.base + ".epub"};
    // Each stage: stop when the engine has left the running state before or during it.
    // A stage that leaves no result does not end the chain (the next tool runs all the
    // same), but the first one to fail is the reason given for the job.
    auto runStage = [&](const Stage& stage, const std::string& args, const std::string& input,
                        const std::string& target, const std::string& result) {
        StageOutput().Clear();
        std::string command = BuildToolCommand(GetToolPath(stage.tool), args, input, target);
        bool ran = IsRunning() && RunTool(command) && IsRunning();
        if (failure.empty() && (!ran || !IsNonEmptyFile(result)))
            failure = StageFailure(StageOutput(), stage, scratchFiles);
        return ran;
    };

    std::error_code ec;
    // The source is only read; the copy is what the tools get.
    if (!fs::copy_file(source, names.bookCopy, fs::copy_options::overwrite_existing, ec) || ec) {
        failure = kCopyFailed;
        return false;
    }
    RemoveFolder(names.htmlFolder);
    if (!runStage(kBookToPage, "", names.bookCopy, names.htmlFolder, names.htmlPage)) return false;
    std::string rewrittenPage = FixHtmlImages(names.htmlPage, [this] { return IsRunning(); });
    if (!IsRunning()) return false;
    if (!runStage(kPageToPdf, pageArguments, rewrittenPage, names.pdf, names.pdf)) return false;
    names.epub = names.base + ".epub";
    if (!runStage(kPdfToEpub, "", names.pdf, names.epub, names.epub)) return false;
    // A missing or empty EPUB means a tool failed: the output stays as it was.
    if (!IsNonEmptyFile(names.epub)) return false;
    if (!PublishFile(names.epub, output)) {
        failure = kPublishFailed;
        return false;
    }
    return true;
}
