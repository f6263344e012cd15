// SPDX-License-Identifier: GPL-3.0-or-later
// The declared-size check: how many objects a PDF says it holds, read before poppler opens
// it, since poppler sets aside memory for every object a file declares.
#pragma once

#include <cstdio>

namespace pdf2epub {

// The least a PDF object takes in a file ("1 0 obj null endobj" and its line in the
// cross-reference table): a file of N bytes holds no more than about N / 20 objects.
constexpr long long kMinObjectBytes = 20;
// Room for the free entry 0 and the rounding of a very small file.
constexpr long long kObjectCountSlack = 16;

// The largest object count the file declares, found by reading it in pieces; -1 when it
// cannot be read. Takes the file and closes it.
long long LargestDeclaredSize(FILE* opened);

}  // namespace pdf2epub
