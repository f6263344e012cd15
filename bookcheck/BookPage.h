// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the book's HTML page holds: its words, its internal links that lead somewhere in
// it, its distinct images and its headings.
#include <cstdint>
#include <stop_token>
#include <string>

#include "bookcheck/BlockCounts.h"
#include "bookcheck/BookWords.h"

namespace bookcheck {

struct PageFigures {
    WordCounts words;
    int32_t nLinks = 0;
    int32_t nImages = 0;
    // A chapter's number set as a heading above its title counts with the title as one.
    int32_t nHeadings = 0;
    BlockCounts blocks;
};

// What problem says when the reading was stopped.
inline constexpr const char* kPageReadingStopped = "the check was stopped";

// False with problem set when the page cannot be read, and when stop is requested before the
// reading is done: it gives up within one small chunk of the page's bytes, or between two
// passes over its tree.
bool ReadBookPage(const std::string& page, PageFigures& figures, std::string& problem, std::stop_token stop = {});

}  // namespace bookcheck
