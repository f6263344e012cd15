// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the tools' tests (mobi2html, the wrapper, the record): paths of the built tools
// and the corpus, and a snapshot of a folder's tree.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TestSupport.h"

namespace tooltest {

std::filesystem::path CoreDir();
std::filesystem::path CorpusDir();

using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::WriteFile;
using TempDir = ::TempDir;

// Every path below `root` with its size (folders as -1), sorted: a snapshot to compare.
std::vector<std::string> Tree(const std::filesystem::path& root);

}  // namespace tooltest
