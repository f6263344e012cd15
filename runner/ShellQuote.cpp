// SPDX-License-Identifier: GPL-3.0-or-later
// Double quoting for /bin/sh.
#include "runner/ShellQuote.h"

// One pass over the bytes, so added backslashes aren't escaped again; empty text gives "", still
// one argument.
std::string QuoteForShell(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}
