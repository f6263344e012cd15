// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder of real test books is not part of the repository. Tests that need it skip
// themselves, with one line naming the folder, when it is not there.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// Empty when `folder` exists; else the reason to skip, naming the folder.
std::string MissingTestBooksReason(const std::filesystem::path& folder);

}  // namespace testsupport

#define SKIP_WITHOUT_TEST_BOOKS(folder)                                                \
    do {                                                                               \
        const std::string skipReason_ = ::testsupport::MissingTestBooksReason(folder); \
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;                         \
    } while (false)
