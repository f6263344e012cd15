// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Joins PDFs rendered from the parts of one page into one PDF, their pages in order. The
// first part's document (its information dictionary included) is the base; the pages of
// the others are copied in with what they use (fonts, images). The result has a classic
// cross-reference table, so that the document information can be added to it afterwards.
#include <string>
#include <vector>

namespace wrapper {

// False with `error` set when a part cannot be read or the result cannot be written.
bool JoinPdfs(const std::vector<std::string>& parts, const std::string& output, std::string& error);

}  // namespace wrapper
