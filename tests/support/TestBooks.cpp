// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestBooks.h"

namespace testsupport {

// Returns an empty string only for a directory; a plain file or a failed lookup gives the message,
// without throwing.
std::string MissingTestBooksReason(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return {};
    return "test books not found: " + folder.lexically_normal().string() + " is missing";
}

}  // namespace testsupport
