// SPDX-License-Identifier: GPL-3.0-or-later
// Packs the content documents and pictures into an EPUB 3 file (with an EPUB 2 NCX
// for older readers): mimetype first and stored, container, package document,
// navigation document, NCX and style sheet. The text entries are deflated on several
// threads first, as libzip would deflate them, and held compressed until the archive is
// written; pictures are stored and read from their scratch files while it is written.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tools/pagerecord/BookInfo.h"
#include "tools/pdf2epub/ChapterWriter.h"
#include "tools/pdf2epub/ImageStore.h"

namespace pdf2epub {

struct BookMetadata {
    std::string title;
    std::string author;      // may be empty
    std::string language;    // a language tag
    std::string identifier;  // "urn:uuid:..."
    std::string modified;    // "YYYY-MM-DDThh:mm:ssZ"
    // Everything else the book says of itself: creators and contributors with their roles,
    // publisher, date, description, subjects, rights, ASIN, ISBN, source, series. Where it
    // names creators, they replace `author`.
    pagerecord::BookInfo details;
};

struct PackageContents {
    BookMetadata metadata;
    std::vector<ContentFile> files;  // spine order
    std::vector<StoredImage> images;
    std::vector<TocEntry> toc;
    std::string coverImageHref;  // "" for none
    // The book's own style sheet (book.css), applied after the generic one where the
    // chapters were rebuilt from the page's tree.
    bool hasBookStyleSheet = false;
    std::string bookStyleSheet;
    std::string bodyMatterHref;  // where the text begins, for the landmarks; "" for none
};

// Writes the EPUB at `zipPath`; on failure returns false with a reason and leaves no
// file there. A set `cancel` flag abandons the writing.
bool WriteEpub(const std::string& zipPath, const PackageContents& contents, const std::atomic<bool>* cancel,
               std::string& error);

// The parts of the package as text (exposed for tests); false with the reason in
// `error` when a document could not be made.
bool PackageDocument(const PackageContents& contents, std::string& out, std::string& error);
bool NavigationDocument(const PackageContents& contents, std::string& out, std::string& error);
bool NcxDocument(const PackageContents& contents, std::string& out, std::string& error);

// Nesting depth (1..) of each entry, so that a lower level always nests under the
// nearest entry of a higher level before it.
std::vector<int> TocDepths(const std::vector<TocEntry>& toc);

}  // namespace pdf2epub
