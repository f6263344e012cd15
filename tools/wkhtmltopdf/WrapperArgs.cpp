/*
 * Turns the raw argument list into checked options, a page path and a PDF path. The last two
 * arguments are taken as the page and the PDF; those before them are refused, consumed or passed
 * on in order. Both paths come out absolute, so they no longer depend on the working directory.
 * The paths are stored only once every check has passed, but a refusal may leave some options
 * already filled in.
 */
#include "tools/wkhtmltopdf/WrapperArgs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace wrapper {

namespace fs = std::filesystem;

namespace {

// Options that would weaken the safe settings the wrapper adds.
const char* const kRefused[] = {"--enable-javascript",
                                "--enable-local-file-access",
                                "--allow",
                                "--enable-plugins",
                                "--proxy",
                                "-p",
                                "--proxy-hostname-lookup",
                                "--bypass-proxy-for",
                                "--run-script",
                                "--cache-dir",
                                "--cookie-jar",
                                "--read-args-from-stdin"};

// Matches the whole name or the name followed by "=", so "--proxy=x" is refused while an option
// that merely starts with "--proxy" needs its own entry in the list.
bool IsRefused(const std::string& arg) {
    return std::any_of(std::begin(kRefused), std::end(kRefused), [&](const char* option) {
        const std::string o(option);
        return arg == o || arg.rfind(o + "=", 0) == 0;
    });
}

// A bare number is a length in millimetres; say so explicitly.
std::string WithUnit(const std::string& value) {
    // "210" becomes "210mm", while "8.5in" and an empty value come back unchanged.
    const bool bare = !value.empty() && std::all_of(value.begin(), value.end(),
                                                    [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    return bare ? value + "mm" : value;
}

}  // namespace

bool ParseWrapperArgs(const std::vector<std::string>& args, WrapperArgs& out, std::string& error) {
    if (args.size() < 2) {
        error = "usage: wkhtmltopdf [OPTION]... PAGE PDF";
        return false;
    }
    out = {};
    const std::size_t objects = args.size() - 2;
    for (std::size_t i = 0; i < objects; ++i) {
        const std::string& arg = args[i];
        if (IsRefused(arg)) {
            error = "refusing the option " + arg + " (it would lift the safe settings)";
            return false;
        }
        if (arg == "--require-sandbox") {
            out.requireSandbox = true;
            continue;
        }
        out.options.push_back(arg);
        // The value is consumed here together with its option. The bound keeps the page from being
        // taken as a value: for "--page-width 210 in.html out.pdf" objects is 2, so index 1 is
        // still a value.
        if ((arg == "--page-width" || arg == "--page-height") && i + 1 < objects)
            out.options.push_back(WithUnit(args[++i]));
    }
    const std::string& page = args[args.size() - 2];
    const std::string& pdf = args.back();
    if (page.find("://") != std::string::npos || page.rfind("file:", 0) == 0 || page.rfind("data:", 0) == 0) {
        error = "the page must be a local file, not a URL";
        return false;
    }
    std::error_code ec;
    // canonical fails for a missing path and resolves symbolic links, so the page's folder is
    // later derived from the real file.
    const fs::path pagePath = fs::canonical(page, ec);
    if (ec || !fs::is_regular_file(pagePath, ec)) {
        error = "the page " + page + " does not exist or is not a file";
        return false;
    }
    if (pdf.empty() || pdf == "-") {
        error = "the PDF must be a file path";
        return false;
    }
    fs::path pdfPath = fs::absolute(pdf, ec);
    if (ec || !pdfPath.has_filename()) {
        error = "the PDF path " + pdf + " is not a file path";
        return false;
    }
    // Only the folder must exist already, since the PDF itself may not have been written yet; its
    // file name is appended unresolved.
    const fs::path pdfFolder = fs::canonical(pdfPath.parent_path(), ec);
    if (ec || !fs::is_directory(pdfFolder, ec)) {
        error = "the folder of the PDF " + pdf + " does not exist";
        return false;
    }
    out.page = pagePath.string();
    out.pdf = (pdfFolder / pdfPath.filename()).string();
    return true;
}

}  // namespace wrapper
