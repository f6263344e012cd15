// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Quoting for /bin/sh, so that a path never changes what a command does.
#include <string>

// text between double quotes, with a backslash before each of $ ` " and \ (the characters
// that stay special inside double quotes): the shell reads it back as text, unchanged.
std::string QuoteForShell(const std::string& text);
