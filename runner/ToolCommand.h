#pragma once
// The command line of one tool run.
#include <string>

// "tool" + ' ' + args + ' ' + "input" + ' ' + "output", for /bin/sh: the tool, input and
// output are quoted by QuoteForShell, the arguments (the program's own) go in unchanged.
std::string BuildToolCommand(const std::string& tool, const std::string& args,
                             const std::string& input, const std::string& output);
