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

#include "pipeline/HtmlFixup.h"
#include "pipeline/PathHelpers.h"
#include "pipeline/Workspace.h"
#include "platform/Platform.h"
#include "settings/Options.h"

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

std::string PageArguments() {
    int32_t width = 210, height = 297;
    if (g_pOptions) {
        width = g_pOptions->m_nPageWidth;
        height = g_pOptions->m_nPageHeight;
    }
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

bool MobiEpubEng::Convert(const std::string& source, const std::string& output) {
    ScratchNames names;
    bool result = false;
    // Nothing may escape to the worker thread (it would end the program); whatever
    // happens, the scratch files go.
    try {
        names.base = MakeScratchName("tmpmobi");
        if (names.base.empty()) return false;
        names.bookCopy = names.base + ".mobi";
        names.htmlFolder = names.base + "/html";
        names.htmlPage = names.htmlFolder + "/" + GetFileNamePart(names.base) + ".html";
        names.pdf = names.base + ".pdf";
        result = RunStages(names, source, output);
    } catch (const std::exception& error) {
        platform::Trace(std::string("Convert failed: ") + error.what());
        result = false;
    }
    RemoveFile(names.bookCopy);
    RemoveFile(names.pdf);
    RemoveFile(names.epub);
    RemoveFolder(names.htmlFolder);
    RemoveFolder(names.base);
    return result;
}

bool MobiEpubEng::RunStages(ScratchNames& names, const std::string& source, const std::string& output) {
    const std::string pageArguments = PageArguments();
    // Each stage: stop when the engine has left the running state before or during it.
    auto runStage = [this](const char* tool, const std::string& args, const std::string& input,
                           const std::string& target) {
        std::string command = BuildToolCommand(GetToolPath(tool), args, input, target);
        return IsRunning() && RunTool(command) && IsRunning();
    };

    std::error_code ec;
    // The source is only read; the copy is what the tools get.
    if (!fs::copy_file(source, names.bookCopy, fs::copy_options::overwrite_existing, ec) || ec) return false;
    RemoveFolder(names.htmlFolder);
    if (!runStage("mobi2html", "", names.bookCopy, names.htmlFolder)) return false;
    std::string rewrittenPage = FixHtmlImages(names.htmlPage);
    if (!runStage("wkhtmltopdf", pageArguments, rewrittenPage, names.pdf)) return false;
    names.epub = names.base + ".epub";
    if (!runStage("Pdf2Epub", "", names.pdf, names.epub)) return false;
    // A missing or empty EPUB means a tool failed: the output stays as it was.
    return IsNonEmptyFile(names.epub) && PublishFile(names.epub, output);
}
