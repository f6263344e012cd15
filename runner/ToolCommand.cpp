// SPDX-License-Identifier: GPL-3.0-or-later
// Putting one tool's command line together.
#include "runner/ToolCommand.h"

#include "runner/ShellQuote.h"

// Both functions only join text; args stays unquoted so that the shell splits it into separate
// words.
std::string BuildToolCommand(const std::string& tool, const std::string& args, const std::string& input,
                             const std::string& output) {
    return QuoteForShell(tool) + ' ' + args + ' ' + QuoteForShell(input) + ' ' + QuoteForShell(output);
}

std::string WithToolEnvironment(const std::string& name, const std::string& value, const std::string& command) {
    // The assignment covers just the first simple command: with "a; b", b runs without it.
    return name + '=' + QuoteForShell(value) + ' ' + command;
}
