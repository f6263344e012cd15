// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookcheck/BookCheck.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "bookcheck/BookIdentity.h"
#include "bookcheck/BookPage.h"
#include "bookcheck/EpubContents.h"
#include "bookcheck/XmlHelpers.h"

// The division rounds down, so 1000 means that no word is missing: 1999 of 2000 words give 999. At
// the bar, 199 of 200 give 995 and pass, while 198 of 199 give 994 and fall below. The min keeps
// the share at 1000 at most.
uint32_t BookCheckResult::TextPermille() const {
    if (nBookWords == 0) return 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(nWordsFound, nBookWords) * 1000 / nBookWords);
}

// A result that was not checked counts as below the bar whatever its figures, as its zero counts
// would otherwise pass for a book that lost nothing. Broken links and the number of contents
// entries against headings have no say here.
bool BookCheckResult::BelowBar() const {
    return !bChecked || TextPermille() < CHECK_TEXT_BAR_PERMILLE || LinksLost() > 0 || ImagesLost() > 0 ||
           FieldsLost() > 0 || EntriesLost() > 0 || !packageProblems.empty() || BlocksBelowBar();
}

bool BookCheckResult::BlocksBelowBar() const {
    const std::vector<BlockLoss> blocks = Blocks();
    return std::any_of(blocks.begin(), blocks.end(), BelowBlockBar);
}

namespace bookcheck {

namespace {

// Everything the check takes from the book's page.
struct PageSide {
    // When false, either `problem` says why or bOutOfMemory is set.
    bool bRead = false;
    std::string problem;
    // The reading ran out of memory (a huge book): the check reports that alone.
    bool bOutOfMemory = false;
    PageFigures figures;
    PageHead head;
};

// Runs on the reading thread too, where an exception that got out would end the program, so
// failures travel in the returned value.
PageSide ReadPageSide(const std::string& page, std::stop_token stop) {
    PageSide side;
    try {
        side.bRead = ReadBookPage(page, side.figures, side.problem, stop);
        // The head is read from the file separately, and only once the page itself could be read.
        if (side.bRead) side.head = ReadPageHead(page);
    } catch (const std::exception&) {
        // Starts afresh, so that no half-counted figures stay behind.
        side = PageSide();
        side.bOutOfMemory = true;
    }
    return side;
}

void AddIdentity(IdentityFigures identity, BookCheckResult& result) {
    result.nBookFields = identity.bookFields;
    result.nFieldsKept = identity.fieldsKept;
    result.lostFields = std::move(identity.lostFields);
    result.nBookEntries = identity.bookEntries;
    result.nEntriesKept = identity.entriesKept;
}

void PrepareParser() {
    // The parser sets up its global tables once, before any thread uses it.
    static std::once_flag s_parserReady;
    // A second caller waits here until the first has finished the setup.
    std::call_once(s_parserReady, [] { xmlInitParser(); });
}

// bChecked stays false, so the result is below the bar.
BookCheckResult OutOfMemory() {
    // Out of memory on a huge book: the book is reported as not checked.
    BookCheckResult result;
    result.strProblem = "the check ran out of memory";
    // An EPUB too large for the check's memory is not known to be unreadable: it is
    // published, with the warning.
    result.bEpubReadable = true;
    return result;
}

BookCheckResult CheckAgainst(const PageSide& book, const std::string& epubPath, int32_t threads) {
    if (book.bOutOfMemory) return OutOfMemory();
    BookCheckResult result;
    try {
        EpubFigures epub;
        EpubDocuments documents;
        // Read even when the page could not be, since bEpubReadable is needed in either case.
        // `documents` is handed on to CheckIdentity below.
        ReadEpub(epubPath, epub, {}, &documents, threads);
        result.bEpubReadable = epub.bReadable;
        if (book.bRead) {
            result.bChecked = true;
            result.nBookWords = TotalWords(book.figures.words);
            result.nWordsFound = WordsFound(book.figures.words, epub.words);
            result.nBookLinks = book.figures.nLinks;
            // Capped at the book's own number: with 66 links in the book and 70 that resolve in
            // the EPUB, 66 are kept.
            result.nLinksKept = std::min(book.figures.nLinks, epub.nLinksResolved);
            result.nBrokenLinks = epub.nBrokenLinks;
            result.nBookImages = book.figures.nImages;
            result.nEpubImages = epub.nImages;
            result.nBookHeadings = book.figures.nHeadings;
            result.nContentsEntries = epub.nContentsEntries;
            result.packageProblems = std::move(epub.problems);
            result.bookBlocks = book.figures.blocks;
            result.epubBlocks = epub.blocks;
            AddIdentity(CheckIdentity(book.head, documents), result);
        } else {
            result.strProblem = book.problem;
        }
    } catch (const std::exception&) {
        // Replaces the whole result, as bChecked may already be true with only some figures filled
        // in.
        result = OutOfMemory();
    }
    return result;
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

}  // namespace bookcheck

BookCheckResult CheckBook(const std::string& page, const std::string& epubPath) {
    bookcheck::PrepareParser();
    const auto start = std::chrono::steady_clock::now();
    // An empty stop token never asks for a stop, so the page is read to its end.
    const bookcheck::PageSide book = bookcheck::ReadPageSide(page, {});
    BookCheckResult result = bookcheck::CheckAgainst(book, epubPath, 1);
    result.nCheckMs = bookcheck::MsSince(start);
    return result;
}

struct BookPageCheck::Reading {
    std::string page;
    // Empty until a reading has ended. The thread writes it, so it may be looked at only after the
    // join.
    std::optional<bookcheck::PageSide> side;
    // Last, so that it is stopped and joined before the members it writes go.
    std::jthread thread;
};

BookPageCheck::BookPageCheck(const std::string& page) : m_reading(std::make_unique<Reading>()) {
    bookcheck::PrepareParser();
    // Must be set before the thread starts, which reads it without a lock.
    m_reading->page = page;
    try {
        // The thread holds a pointer to the Reading on the heap, not to this object.
        Reading* reading = m_reading.get();
        reading->thread = std::jthread(
            [reading](std::stop_token stop) { reading->side = bookcheck::ReadPageSide(reading->page, stop); });
    } catch (const std::system_error&) {
        // No thread to be had: CheckEpub reads the page itself.
    }
}

// Defined here, where Reading is a complete type, as unique_ptr needs to delete it. The jthread's
// destructor asks for the stop and joins.
BookPageCheck::~BookPageCheck() = default;

void BookPageCheck::Stop() { m_reading->thread.request_stop(); }

BookCheckResult BookPageCheck::CheckEpub(const std::string& epubPath, int32_t threads) {
    // Taken before the join, so the time includes any wait for the page but not the reading done
    // before this call.
    const auto start = std::chrono::steady_clock::now();
    Reading& reading = *m_reading;
    if (reading.thread.joinable()) reading.thread.join();
    // Still empty after the join only when no thread was started.
    if (!reading.side) reading.side = bookcheck::ReadPageSide(reading.page, reading.thread.get_stop_token());
    BookCheckResult result = bookcheck::CheckAgainst(*reading.side, epubPath, threads);
    result.nCheckMs = bookcheck::MsSince(start);
    return result;
}
