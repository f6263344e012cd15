// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Path and list helpers shared by the whole program. '/' is the only separator.
#include <string>
#include <vector>

// The part after the last '/', or the whole path when it has none.
std::string GetFileNamePart(const std::string& path);
// The part before the last '/', ignoring a trailing one; empty when that '/' is the first
// character or there is none.
std::string GetFolderPart(const std::string& path);
// Appends the ';'-separated pieces of text to list; returns the list's size afterwards.
size_t SplitList(const std::string& text, std::vector<std::string>& list);
