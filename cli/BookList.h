// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The books of one run of tomewright-cli: those named on the command line, those read
// from a list file, and the share of them that one machine of several converts.
#include <cstdint>
#include <string>
#include <vector>

// Reads the names in the file at path ("-": standard input), one a line or, with
// bNullSeparated, each ended by a NUL byte (a last name may lack its end), and appends
// them to books. Empty names are skipped. false with the system's reason on error.
bool ReadBookList(const std::string& path, bool bNullSeparated, std::vector<std::string>& books, std::string& error);

// Sorts the names (byte order, duplicates dropped) and keeps books k, k + n, k + 2n, ...
// (1-based). Every machine given the same names and a different k of the same n converts
// its own books, and together they convert each book exactly once.
std::vector<std::string> TakeShard(std::vector<std::string> books, int32_t k, int32_t n);
