// SPDX-License-Identifier: GPL-3.0-or-later
// mobi2html BOOK HTMLFOLDER
// Writes a Mobipocket book as one HTML page, named after BOOK without its extension plus
// ".html", with the images it shows beside it in HTMLFOLDER. Exits non-zero with a one-line
// reason on standard error when the book cannot be converted; then no page is left behind.
#include <cstdio>
#include <filesystem>
#include <string>

#include <libxml/parser.h>

#include "tools/mobi2html/BookIndex.h"
#include "tools/mobi2html/BookMetadata.h"
#include "tools/mobi2html/BookSource.h"
#include "tools/mobi2html/ImageCatalog.h"
#include "tools/mobi2html/OutputFolder.h"
#include "tools/mobi2html/PageAssembler.h"

namespace fs = std::filesystem;
using namespace mobi2html;

namespace {

int Fail(const std::string& book, const std::string& reason) {
    std::fprintf(stderr, "mobi2html: %s: %s\n", book.c_str(), reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mobi2html BOOK HTMLFOLDER\n");
        return 2;
    }
    const std::string bookPath = argv[1];
    const fs::path folder = argv[2];
    const std::string bookName = fs::path(bookPath).filename().string();
    const std::string pageName = fs::path(bookPath).filename().replace_extension().string() + ".html";

    std::error_code ec;
    if (!fs::exists(bookPath, ec)) return Fail(bookName, "no such file");
    if (!fs::is_regular_file(bookPath, ec)) return Fail(bookName, "not a regular file");

    std::string reason;
    const auto book = BookSource::Open(bookPath, reason);
    if (!book) return Fail(bookName, reason);

    ImageCatalog images(*book);
    std::string page;
    if (!AssemblePage(*book, images, page, reason)) return Fail(bookName, reason);

    // The book's metadata and contents travel in the page's head, for the PDF to carry.
    AddToHead(page, pagerecord::MetadataElement(ReadBookInfo(book->Data(), bookPath)));
    if (const auto entries = ReadBookIndex(*book, PageIds(page)); !entries.empty())
        AddToHead(page, pagerecord::ContentsElement(entries));

    OutputFolder output;
    if (!output.Prepare(folder, reason)) {
        output.Rollback();
        return Fail(bookName, reason);
    }
    // Images first, the page last: a page on disk always has its images beside it.
    for (const auto& [file, part] : images.Files()) {
        if (!output.WriteFile(file, std::string_view(reinterpret_cast<const char*>(part->data), part->size), reason)) {
            output.Rollback();
            return Fail(bookName, reason);
        }
    }
    if (!output.WriteFile(pageName, page, reason)) {
        output.Rollback();
        return Fail(bookName, reason);
    }
    xmlCleanupParser();
    return 0;
}
