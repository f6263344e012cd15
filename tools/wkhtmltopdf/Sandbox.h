// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the command that runs the real wkhtmltopdf with the safe settings, inside a
// bubblewrap sandbox when the machine allows one: no network, a read-only view of the system
// libraries and fonts, the page's folder read-only and one fresh output folder writable.
#include <string>
#include <vector>

#include "tools/wkhtmltopdf/ChildProcess.h"

namespace wrapper {

inline constexpr const char* kRealWkhtmltopdf = "/usr/bin/wkhtmltopdf";
inline constexpr const char* kBubblewrap = "/usr/bin/bwrap";

struct RenderRequest {
    std::vector<std::string> options;  // the caller's options, already checked
    std::string page;                  // absolute path of the page
    std::string pageFolder;            // its folder: the only one it may read from
    std::string outputFolder;          // a fresh, empty folder for the PDF
    std::string outputPdf;             // the PDF inside outputFolder
};

struct Command {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // the whole environment of the child
};

// The options that make the page harmless whatever it contains.
std::vector<std::string> SafeOptions(const std::string& pageFolder);

// Whether bubblewrap can create a sandbox here (it cannot in some containers).
bool SandboxWorks();

// The same question in two steps, so that the caller's own work runs while bubblewrap tries:
// StartSandboxCheck starts the trial (in the calling thread), SandboxCheckPassed waits for
// its answer. Stop signals that arrive meanwhile stay pending for the caller.
WaitedChild StartSandboxCheck();
bool SandboxCheckPassed(WaitedChild& check);

Command SandboxedCommand(const RenderRequest& request);
// Without a sandbox: the same safe options, a clean environment, and a proxy that leads
// nowhere, so that no request leaves the machine.
Command DirectCommand(const RenderRequest& request);

}  // namespace wrapper
