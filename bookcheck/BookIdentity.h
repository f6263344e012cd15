// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's identity in the EPUB: of the metadata fields the book's page carries (its EXTH
// records, as mobi2html put them in the page's head) and of its own contents entries, how
// many the EPUB's package document and navigation document keep, and which are lost.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pagerecord/PageHeadData.h"

namespace bookcheck {

class EpubDocuments;

// The book's metadata and contents as the page's head carries them.
struct PageHead {
    pagerecord::BookInfo book;
    std::vector<pagerecord::ContentsEntry> contents;
    bool hasInfo = false;
    bool hasContents = false;
};

struct IdentityFigures {
    int32_t bookFields = 0;  // title, each creator and contributor, publisher, date, ...
    int32_t fieldsKept = 0;
    std::vector<std::string> lostFields;  // "publisher", "subject \"Tea\"", ...
    int32_t bookEntries = 0;              // entries of the book's own contents
    int32_t entriesKept = 0;              // of those, entries the EPUB's contents hold with the same title
};

// The head of the page (up to its body), read for the book's metadata and contents.
PageHead ReadPageHead(const std::string& page);

// Zero figures for a page without the book's metadata or contents (a page from elsewhere).
// The package and navigation documents are taken from epub (OEBPS/content.opf and
// OEBPS/nav.xhtml, where Pdf2Epub writes them).
IdentityFigures CheckIdentity(const PageHead& head, EpubDocuments& epub);
// The same for a page and an EPUB read here.
IdentityFigures CheckIdentity(const std::string& page, const std::string& epubPath);

}  // namespace bookcheck
