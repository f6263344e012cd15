#pragma once
// What an EPUB holds, read the way a reader would: the words of its reading order, its
// internal links that resolve and those that do not, the images it shows, the entries of
// its contents, and the package rules it breaks.
#include <cstdint>
#include <string>
#include <vector>

#include "bookcheck/BlockCounts.h"
#include "bookcheck/BookWords.h"

namespace bookcheck {

struct EpubFigures {
    WordCounts words;
    int32_t nLinksResolved = 0;  // internal links of the reading order that lead somewhere
    int32_t nBrokenLinks = 0;    // links of the reading order and the contents that do not
    int32_t nImages = 0;         // distinct images shown that are in the package
    int32_t nContentsEntries = 0;
    BlockCounts blocks;  // of the reading order
    std::vector<std::string> problems;
};

void ReadEpub(const std::string& epubPath, EpubFigures& figures);

}  // namespace bookcheck
