// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the whole page of a book: head with title, author, language and the page's own style
// sheet, the cover alone on the first page, then every part of the text.
#include <string>

#include "tools/mobi2html/BookSource.h"
#include "tools/mobi2html/ImageCatalog.h"

namespace mobi2html {

// Returns the page; `images` ends up holding every image file the page refers to.
// False with `error` set when the book's markup cannot be parsed or holds no readable text.
bool AssemblePage(const BookSource& book, ImageCatalog& images, std::string& page, std::string& error);

// A language tag safe to place in the page ("en-us"); "und" when the book gives none.
std::string PageLanguage(const std::string& bookLanguage);

}  // namespace mobi2html
