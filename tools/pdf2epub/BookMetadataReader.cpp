// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/BookMetadataReader.h"

#include <filesystem>

#include "tools/pdf2epub/Converter.h"

namespace pdf2epub {

namespace {

// Splits an /Author value made of several names ("A; B") back into them.
std::vector<pagerecord::Person> AuthorsOf(const std::string& line) {
    std::vector<pagerecord::Person> people;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find("; ", start);
        if (end == std::string::npos) end = line.size();
        std::string name = line.substr(start, end - start);
        if (name.find_first_not_of(' ') != std::string::npos) people.push_back({name, "", ""});
        // After the last name `end` is the line's size, so `start` passes it and the loop stops.
        // For "A; B" the steps are 0, 3 and 6; an empty line gives one blank name, which is
        // dropped.
        start = end + 2;
    }
    return people;
}

}  // namespace

BookMetadata ReadBookMetadata(const PdfDocument& pdf, const std::string& pdfPath, const std::string& modified) {
    BookMetadata meta;
    pagerecord::BookInfo& book = meta.details;
    // A packet that fails to parse may have filled some fields already, so all of them are cleared
    // and the fallbacks below start from an empty record.
    if (!pdf.Xmp().empty() && !pagerecord::FromXmp(pdf.Xmp(), book)) book = {};
    if (book.title.empty()) book.title = pdf.Title();
    if (book.title.empty()) book.title = std::filesystem::path(pdfPath).stem().string();
    if (book.creators.empty()) book.creators = AuthorsOf(pdf.Author());
    meta.title = book.title;
    meta.author = book.creators.empty() ? std::string() : book.creators.front().name;
    // The document information's language is the page's own; the packet's is the book's.
    meta.language = NormalizeLanguage(!pdf.Language().empty() ? pdf.Language() : book.language);
    // The normalized language goes back into the details, so that the two records agree.
    book.language = meta.language;
    meta.identifier = book.identifier;
    // The title is hashed only when the file's bytes gave no identifier, so it has to be settled
    // before this point.
    if (meta.identifier.empty()) meta.identifier = pagerecord::NameBasedUuidOfFile(pdfPath);
    if (meta.identifier.empty()) meta.identifier = pagerecord::NameBasedUuid(meta.title);
    meta.modified = modified;
    return meta;
}

}  // namespace pdf2epub
