// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text from outside (file names above all) made safe to print on a terminal.
#include <string>

// Control characters (C0, DEL, and C1 in UTF-8) become \n, \t, \r or \xNN, bytes that are
// not UTF-8 become \xNN, and a backslash becomes \\; everything else is kept.
std::string EscapeForTerminal(const std::string& text);
