// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks the record table of a Palm database (the container of a Mobipocket book) before
// libmobi reads it. libmobi sizes each record as the distance to the next one, so an offset
// smaller than the one before it makes it ask for gigabytes, and under a memory limit the
// book would be reported as "out of memory" instead of damaged.
#include <string>

namespace mobi2html {

// False with `reason` set when the table of a Mobipocket or PalmDoc database does not fit
// the file or its offsets go backwards or beyond the end of the file. Other files pass (libmobi
// refuses them with its own reason).
bool CheckRecordTable(const std::string& path, std::string& reason);

}  // namespace mobi2html
