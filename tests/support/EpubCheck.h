// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// epubcheck over many EPUBs in one run of the Java virtual machine (EpubCheckMany.java), since
// the machine's start costs more than checking a small book.
#include <string>
#include <vector>

namespace support {

struct EpubCheckReport {
    bool passed = false;  // the checker's status was 0 and it found no error and no warning
    std::string output;   // its messages for this book
};

// One report per book, in the order given; a book the run never reached reports its output as
// the run's whole output, and does not pass.
std::vector<EpubCheckReport> EpubCheck(const std::vector<std::string>& books);

}  // namespace support
