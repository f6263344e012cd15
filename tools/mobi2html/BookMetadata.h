// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's metadata from its EXTH records and header, for the metadata file beside the
// page: title and its sorting form, each creator and contributor with role and sorting
// form, publisher, date, description as plain text, subjects, language, rights, ASIN,
// ISBN, source, and one identifier that stays the same for the same book.
#include <string>

#include <mobi.h>

#include "tools/pagerecord/BookInfo.h"

namespace mobi2html {

// `bookPath` is read once more for the identifier made from the book's bytes.
pagerecord::BookInfo ReadBookInfo(const MOBIData* data, const std::string& bookPath);

// A contributor's name and role from the forms books use: "Name (translator)",
// "Name [trl]", "Translated by Name". The role is a relator code or "".
pagerecord::Person ContributorFromText(const std::string& text);

// The text of an HTML fragment (a book's description), white space folded.
std::string PlainTextOfHtml(const std::string& html);

}  // namespace mobi2html
