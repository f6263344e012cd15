// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an EPUB holds, read the way a reader would: the words of its reading order, its
// internal links that resolve and those that do not, the images it shows, the entries of
// its contents, and the package rules it breaks. The EPUB is the last tool's output and is
// read within limits, as a tool's input is: each document and all of them together are
// capped in size, each document in ids, and the whole reading in time.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bookcheck/BlockCounts.h"
#include "bookcheck/BookWords.h"
#include "bookcheck/XmlHelpers.h"

struct zip;

namespace bookcheck {

struct EpubFigures {
    WordCounts words;
    int32_t nLinksResolved = 0;  // internal links of the reading order that lead somewhere
    int32_t nBrokenLinks = 0;    // links of the reading order and the contents that do not
    int32_t nImages = 0;         // distinct images shown that are in the package
    int32_t nContentsEntries = 0;
    BlockCounts blocks;  // of the reading order
    std::vector<std::string> problems;
    // False when the file is no EPUB a reader could open: not a ZIP archive, or no package
    // document can be read from it.
    bool bReadable = false;
    // Which of the check's limits stopped it ("" when none did); the figures then cover only
    // what was read before.
    std::string limit;
};

struct EpubLimits {
    uint64_t nMaxDocumentBytes = 16u << 20;  // one entry read
    uint64_t nMaxTotalBytes = 128u << 20;    // every entry read, together
    size_t nMaxDocumentIds = 200000;         // ids of one document
    size_t nMaxTotalIds = 1000000;           // ids kept for resolving links, together
    int64_t nMaxMilliseconds = 5000;         // the whole reading
};

// The archive ReadEpub opened and the documents it parsed as well-formed XML on the way (the
// package and navigation documents), kept for a further reader of the same EPUB so that the
// archive is opened once and those documents are read and parsed once.
class EpubDocuments {
public:
    EpubDocuments();
    ~EpubDocuments();
    EpubDocuments(const EpubDocuments&) = delete;
    EpubDocuments& operator=(const EpubDocuments&) = delete;

    // Opens the archive for a reader that does without ReadEpub; false when it is no ZIP archive.
    bool Open(const std::string& epubPath);
    // The entry as a well-formed XML document: the one parsed already, else the entry read and
    // parsed now when it is at most maxBytes long. Null when it is missing, larger, cannot be
    // read or is not well-formed.
    const xmlDoc* Document(const std::string& entry, uint64_t maxBytes);

    // What ReadEpub hands over.
    struct ArchiveClose {
        void operator()(zip* archive) const;
    };
    std::unique_ptr<zip, ArchiveClose> archive;
    std::map<std::string, XmlDocPtr> parsed;
};

// With documents given, the archive and the documents parsed are left there. The text
// documents are read and counted on up to `threads` threads; the figures are the same
// however many.
void ReadEpub(const std::string& epubPath, EpubFigures& figures, const EpubLimits& limits = {},
              EpubDocuments* documents = nullptr, int threads = 1);

}  // namespace bookcheck
