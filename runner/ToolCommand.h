// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of one tool run.
#include <string>

// "tool" + ' ' + args + ' ' + "input" + ' ' + "output", for /bin/sh: the tool, input and
// output are quoted by QuoteForShell, the arguments (the program's own) go in unchanged.
std::string BuildToolCommand(const std::string& tool, const std::string& args, const std::string& input,
                             const std::string& output);
// "NAME=" + "value" + ' ' + command: the command run with one more environment variable,
// the value quoted by QuoteForShell. name must be a plain variable name.
std::string WithToolEnvironment(const std::string& name, const std::string& value, const std::string& command);
