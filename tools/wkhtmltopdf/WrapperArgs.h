// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wrapper's command line: wkhtmltopdf's own arguments, ending with the page and the PDF.
#include <string>
#include <vector>

namespace wrapper {

struct WrapperArgs {
    std::vector<std::string> options;  // passed on to wkhtmltopdf (page sizes get a "mm" unit)
    std::string page;                  // absolute path of an existing local HTML file
    std::string pdf;                   // absolute path of the PDF to write
    // --require-sandbox (the wrapper's own option): refuse to render without the sandbox.
    bool requireSandbox = false;
};

// Splits and checks the arguments (argv without the program name). Refuses options that
// would undo the safe settings (JavaScript, local file access, plugins, proxies, scripts)
// and an input that is not a local file. False with `error` set when refused.
bool ParseWrapperArgs(const std::vector<std::string>& args, WrapperArgs& out, std::string& error);

}  // namespace wrapper
