// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/WrapperArgs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <getopt.h>

namespace wrapper {

namespace fs = std::filesystem;

namespace {

// What the wrapper does with an option: its own, a page size, or one it refuses because it
// would weaken the safe settings the wrapper adds (also when abbreviated, as getopt_long
// reads a long option's unique beginning). Every other option goes on to wkhtmltopdf as it
// was given.
enum Kind : int { kRequireSandbox = 1000, kPageWidth, kPageHeight, kRefused, kPassed };

const option kOptions[] = {
    {"require-sandbox", no_argument, nullptr, kRequireSandbox},
    {"page-width", required_argument, nullptr, kPageWidth},
    {"page-height", required_argument, nullptr, kPageHeight},
    {"enable-javascript", no_argument, nullptr, kRefused},
    {"enable-local-file-access", no_argument, nullptr, kRefused},
    {"allow", required_argument, nullptr, kRefused},
    {"enable-plugins", no_argument, nullptr, kRefused},
    {"proxy", required_argument, nullptr, kRefused},
    {"proxy-hostname-lookup", no_argument, nullptr, kRefused},
    {"bypass-proxy-for", required_argument, nullptr, kRefused},
    {"run-script", required_argument, nullptr, kRefused},
    {"cache-dir", required_argument, nullptr, kRefused},
    {"cookie-jar", required_argument, nullptr, kRefused},
    {"read-args-from-stdin", no_argument, nullptr, kRefused},
    // wkhtmltopdf's own option whose name begins another's here: named so that getopt_long
    // does not take it for --cookie-jar (its name and value follow as plain arguments).
    {"cookie", no_argument, nullptr, kPassed},
    {nullptr, 0, nullptr, 0},
};
// "-" returns what is not an option in its place; "p:" is the short form of --proxy.
constexpr const char* kShortOptions = "-:p:";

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
    // The options are what comes before the page and the PDF, read by getopt_long (with
    // its own messages silenced) over a copy it may reorder.
    std::vector<std::string> copies(args.begin(), args.end() - 2);
    std::vector<char*> argv = {const_cast<char*>("wkhtmltopdf")};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;
    opterr = 0;
    optind = 0;  // starts a fresh scan
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        const int kind = getopt_long(argc, argv.data(), kShortOptions, kOptions, nullptr);
        if (kind == -1) break;
        const std::string given = at < argc ? argv[static_cast<std::size_t>(at)] : "";
        switch (kind) {
        case kRefused:
        case 'p': error = "refusing the option " + given + " (it would lift the safe settings)"; return false;
        case kRequireSandbox: out.requireSandbox = true; break;
        case kPageWidth:
        case kPageHeight:
            out.options.push_back(kind == kPageWidth ? "--page-width" : "--page-height");
            out.options.push_back(WithUnit(optarg));
            break;
        case ':':  // a page size, or a refused option, given without its value at the end
            if (optopt == 0 || optopt == kPageWidth || optopt == kPageHeight) {
                out.options.push_back(given);
                break;
            }
            error = "refusing the option " + given + " (it would lift the safe settings)";
            return false;
        default:
            // Another option of wkhtmltopdf, or a value of one (1): passed on as given, once
            // for a group of short options.
            if (optind > at) out.options.push_back(given);
            break;
        }
    }
    for (int i = optind; i < argc; ++i) out.options.push_back(argv[static_cast<std::size_t>(i)]);
    const std::string& page = args[args.size() - 2];
    const std::string& pdf = args.back();
    if (page.find("://") != std::string::npos || page.rfind("file:", 0) == 0 || page.rfind("data:", 0) == 0) {
        error = "the page must be a local file, not a URL";
        return false;
    }
    std::error_code ec;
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
