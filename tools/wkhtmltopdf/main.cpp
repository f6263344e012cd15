// wkhtmltopdf [OPTION]... PAGE PDF
// Runs the system's wkhtmltopdf on a page with JavaScript, plugins, network and file access
// outside the page's folder turned off, in a sandbox where the machine allows one. The PDF is
// first written to a private folder beside the target; only a complete PDF is moved to the
// target, after its document information (title, author, language from the page's head) and
// the record of the page's internal links have been added. Exit status 0 means the PDF was
// written; otherwise a one-line reason is printed and the private folder is gone (a
// termination request included).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "tools/wkhtmltopdf/ChildProcess.h"
#include "tools/wkhtmltopdf/PageHead.h"
#include "tools/wkhtmltopdf/PageLinks.h"
#include "tools/wkhtmltopdf/PdfInfoUpdate.h"
#include "tools/wkhtmltopdf/Sandbox.h"
#include "tools/wkhtmltopdf/StopSignals.h"
#include "tools/wkhtmltopdf/WrapperArgs.h"

namespace fs = std::filesystem;
using namespace wrapper;

namespace {

constexpr int kTimeLimitSeconds = 30 * 60;
const char* const kStopped = "stopped by a signal before the PDF was finished";

int Fail(const std::string& reason)
{
    std::fprintf(stderr, "wkhtmltopdf wrapper: %s\n", reason.c_str());
    return 1;
}

bool ReadFile(const fs::path& path, std::string& data)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// A PDF that the renderer finished: the header at the start, the end marker near the end.
bool LooksComplete(const std::string& pdf)
{
    if (pdf.size() < 64 || pdf.compare(0, 5, "%PDF-") != 0)
        return false;
    const std::size_t tail = pdf.size() > 1024 ? pdf.size() - 1024 : 0;
    return pdf.find("%%EOF", tail) != std::string::npos;
}

// Removes the private output folder whatever happens.
struct PrivateFolder {
    fs::path path;
    ~PrivateFolder()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv)
{
    BlockStopSignals();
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

int Run(int argc, char** argv)
{
    WrapperArgs args;
    std::string error;
    if (!ParseWrapperArgs(std::vector<std::string>(argv + 1, argv + argc), args, error))
        return Fail(error);

    const fs::path pdf = args.pdf;
    std::string folderTemplate = (pdf.parent_path() / ("." + pdf.filename().string() + ".XXXXXX")).string();
    if (mkdtemp(folderTemplate.data()) == nullptr)
        return Fail("cannot write in the folder of " + pdf.string());
    PrivateFolder work{folderTemplate};

    RenderRequest request;
    request.options = args.options;
    request.page = args.page;
    request.pageFolder = fs::path(args.page).parent_path().string();
    request.outputFolder = work.path.string();
    request.outputPdf = (work.path / "out.pdf").string();

    // TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX=1 skips the sandbox where it is known not to work.
    const char* noSandbox = std::getenv("TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX");
    const bool sandboxed = !(noSandbox && std::string(noSandbox) == "1") && SandboxWorks();
    if (!sandboxed && args.requireSandbox)
        return Fail("no sandbox available, and rendering without it was not allowed");
    // This line is how the program learns that a page was rendered without the sandbox: it
    // matches the line whole, so its words stay as they are.
    if (!sandboxed)
        std::fprintf(stderr, "wkhtmltopdf wrapper: no sandbox available; running with the safe settings only\n");
    const Command command = sandboxed ? SandboxedCommand(request) : DirectCommand(request);
    if (StopRequested())
        return Fail(kStopped);

    std::fflush(stdout);
    const ChildResult run = RunChild(command.argv, command.env, kTimeLimitSeconds, /*quiet=*/false, error);
    if (!run.started)
        return Fail(error);
    if (run.interruptedBy != 0)
        return Fail(kStopped);
    if (run.timedOut)
        return Fail("wkhtmltopdf did not finish within " + std::to_string(kTimeLimitSeconds / 60) + " minutes");

    // The renderer's exit status says nothing useful (1 whenever a resource was blocked):
    // the PDF itself decides.
    std::string data;
    if (!ReadFile(request.outputPdf, data) || !LooksComplete(data)) {
        return Fail("wkhtmltopdf wrote no complete PDF (exit status " +
                    (run.exited ? std::to_string(run.exitCode) : std::string("abnormal")) + ")" +
                    (error.empty() ? "" : ": " + error));
    }

    const PageHead head = ReadPageHeadFromFile(args.page);
    DocumentInfo info{head.title, head.author, head.language, {}, {}};
    // The page's internal links and block starts travel as an embedded record, since the PDF
    // keeps neither.
    if (const linkrecord::Record links = ReadPageLinksFromFile(args.page);
        !links.links.empty() || !links.blockStarts.empty()) {
        info.embeddedName = linkrecord::kEmbeddedName;
        info.embeddedData = linkrecord::Serialize(links);
    }
    std::string update;
    std::string updateError;
    if (BuildInfoUpdate(data, info, update, updateError)) {
        std::ofstream out(request.outputPdf, std::ios::binary | std::ios::app);
        out.write(update.data(), static_cast<std::streamsize>(update.size()));
        out.close();
        if (!out)
            return Fail("cannot add the document information to the PDF");
    } else {
        std::fprintf(stderr, "wkhtmltopdf wrapper: document information not added (%s)\n", updateError.c_str());
    }

    if (StopRequested())
        return Fail(kStopped);
    std::error_code ec;
    fs::rename(request.outputPdf, pdf, ec);
    if (ec)
        return Fail("cannot move the PDF to " + pdf.string() + ": " + ec.message());
    return 0;
}

}  // namespace
