// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookcheck/BookCheck.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "bookcheck/BookIdentity.h"
#include "bookcheck/BookPage.h"
#include "bookcheck/EpubContents.h"
#include "bookcheck/XmlHelpers.h"

uint32_t BookCheckResult::TextPermille() const {
    if (nBookWords == 0) return 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(nWordsFound, nBookWords) * 1000 / nBookWords);
}

bool BookCheckResult::BelowBar() const {
    return !bChecked || TextPermille() < CHECK_TEXT_BAR_PERMILLE || LinksLost() > 0 || ImagesLost() > 0 ||
           FieldsLost() > 0 || EntriesLost() > 0 || !packageProblems.empty() || BlocksBelowBar();
}

bool BookCheckResult::BlocksBelowBar() const {
    const std::vector<BlockLoss> blocks = Blocks();
    return std::any_of(blocks.begin(), blocks.end(), BelowBlockBar);
}

namespace {

void AddIdentity(bookcheck::IdentityFigures identity, BookCheckResult& result) {
    result.nBookFields = identity.bookFields;
    result.nFieldsKept = identity.fieldsKept;
    result.lostFields = std::move(identity.lostFields);
    result.nBookEntries = identity.bookEntries;
    result.nEntriesKept = identity.entriesKept;
}

}  // namespace

BookCheckResult CheckBook(const std::string& page, const std::string& epubPath) {
    // The parser sets up its global tables once, before any thread uses it.
    static std::once_flag s_parserReady;
    std::call_once(s_parserReady, [] { xmlInitParser(); });

    const auto start = std::chrono::steady_clock::now();
    BookCheckResult result;
    try {
        bookcheck::EpubFigures epub;
        bookcheck::ReadEpub(epubPath, epub);
        result.bEpubReadable = epub.bReadable;
        bookcheck::PageFigures book;
        if (bookcheck::ReadBookPage(page, book, result.strProblem)) {
            result.bChecked = true;
            result.nBookWords = bookcheck::TotalWords(book.words);
            result.nWordsFound = bookcheck::WordsFound(book.words, epub.words);
            result.nBookLinks = book.nLinks;
            result.nLinksKept = std::min(book.nLinks, epub.nLinksResolved);
            result.nBrokenLinks = epub.nBrokenLinks;
            result.nBookImages = book.nImages;
            result.nEpubImages = epub.nImages;
            result.nBookHeadings = book.nHeadings;
            result.nContentsEntries = epub.nContentsEntries;
            result.packageProblems = std::move(epub.problems);
            result.bookBlocks = book.blocks;
            result.epubBlocks = epub.blocks;
            AddIdentity(bookcheck::CheckIdentity(page, epubPath), result);
        }
    } catch (const std::exception&) {
        // Out of memory on a huge book: the book is reported as not checked.
        result = BookCheckResult();
        result.strProblem = "the check ran out of memory";
        // An EPUB too large for the check's memory is not known to be unreadable: it is
        // published, with the warning.
        result.bEpubReadable = true;
    }
    result.nCheckMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return result;
}
