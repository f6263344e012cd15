// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks a finished EPUB against the HTML page the book was turned into: the share of the
// book's words found in the EPUB's reading order, its internal links, images, headings and
// blocks of each kind against those of the EPUB, and the package rules readers stumble
// over. Plain data, two functions and the check in two steps (BookPageCheck); no GUI, safe
// to run on several threads at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bookcheck/BlockCounts.h"

// Texts below the bar at under this many words per thousand found (99.5 %).
inline constexpr uint32_t CHECK_TEXT_BAR_PERMILLE = 995;

struct BookCheckResult {
    // False when the check could not run (the page could not be read); strProblem says why.
    bool bChecked = false;
    std::string strProblem;
    // Words of the book, and how many of them the EPUB's reading order holds (counted as a
    // multiset: order and line breaks do not matter, each occurrence counts once).
    uint64_t nBookWords = 0;
    uint64_t nWordsFound = 0;
    // Links inside the book that lead somewhere in it; of these, how many the EPUB keeps
    // (its internal links that resolve, at most as many as the book has).
    int32_t nBookLinks = 0;
    int32_t nLinksKept = 0;
    // Links of the EPUB (text and contents) whose file or fragment is not there.
    int32_t nBrokenLinks = 0;
    // Distinct images the book shows, and distinct images the EPUB's reading order shows.
    int32_t nBookImages = 0;
    int32_t nEpubImages = 0;
    // Headings of the book, and entries of the EPUB's contents (its navigation document).
    int32_t nBookHeadings = 0;
    int32_t nContentsEntries = 0;
    // The blocks of each kind in the book's page and in the EPUB's reading order.
    BlockCounts bookBlocks;
    BlockCounts epubBlocks;
    // False when the EPUB is none a reader could open (not a ZIP archive, or no package
    // document in it): there is no book to publish.
    bool bEpubReadable = false;
    // Metadata fields of the book (its EXTH records) and how many the package keeps; the
    // names of those lost. Entries of the book's own contents and how many the EPUB keeps.
    int32_t nBookFields = 0;
    int32_t nFieldsKept = 0;
    std::vector<std::string> lostFields;
    int32_t nBookEntries = 0;
    int32_t nEntriesKept = 0;
    // Package rules the EPUB breaks, each in a few words ("mimetype is not the first entry").
    std::vector<std::string> packageProblems;
    // How long the check took.
    int64_t nCheckMs = 0;

    // Share of the book's words found, in thousandths (1000 for a book without words).
    uint32_t TextPermille() const;
    int32_t LinksLost() const { return nBookLinks > nLinksKept ? nBookLinks - nLinksKept : 0; }
    int32_t ImagesLost() const { return nBookImages > nEpubImages ? nBookImages - nEpubImages : 0; }
    // Each kind of block the book has, with how many of it the EPUB keeps.
    std::vector<BlockLoss> Blocks() const { return CompareBlocks(bookBlocks, epubBlocks); }
    int32_t FieldsLost() const { return nBookFields > nFieldsKept ? nBookFields - nFieldsKept : 0; }
    int32_t EntriesLost() const { return nBookEntries > nEntriesKept ? nBookEntries - nEntriesKept : 0; }
    // Below the bar: text under 99.5 %, any link, image, metadata field, contents entry or
    // package rule lost, more than 0.5 % of any kind of block lost, or not checked.
    bool BelowBar() const;
    // Whether more than 0.5 % of some kind of block is lost.
    bool BlocksBelowBar() const;
};

// Checks epubPath against page (mobi2html's page, its images beside it). Never throws.
BookCheckResult CheckBook(const std::string& page, const std::string& epubPath);

// The same check in two steps, so that the page's side costs nothing once the EPUB is there:
// the page is read on a thread of its own from construction on (it must not change
// meanwhile), and CheckEpub then reads the EPUB and compares. Destroying the object stops the
// reading and waits for its thread, which gives up within one small chunk of the page's bytes
// or between two passes over its tree. Never throws.
class BookPageCheck {
public:
    explicit BookPageCheck(const std::string& page);
    ~BookPageCheck();
    BookPageCheck(const BookPageCheck&) = delete;
    BookPageCheck& operator=(const BookPageCheck&) = delete;

    // Asks the reading to stop without waiting; a check after it finds the page unread.
    void Stop();
    // Waits for the page (read here when no thread could be started for it) and checks
    // epubPath against it, its text documents read on up to `threads` threads: the figures
    // CheckBook gives, nCheckMs counting from this call. Once per object.
    BookCheckResult CheckEpub(const std::string& epubPath, int32_t threads = 1);

private:
    struct Reading;
    std::unique_ptr<Reading> m_reading;
};

// The figures in a few words for the user: "all text, 66 of 66 links, 5 images", or what
// was lost: "96 % of the text, 3 links lost", "mimetype is not the first entry".
std::string DescribeCheck(const BookCheckResult& result);
