// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page title a book without one gets: the first tool writes an empty <title> for it,
// and the title it is given here becomes the EPUB's title in the end.
#include <string>

// When page has no <title> element, or one with nothing but white space in it, puts title
// (XML-escaped, control characters and invalid UTF-8 dropped) there: into the empty
// element, else at the start of <head>, else nowhere. True when page was changed.
bool FillEmptyTitle(std::string& page, const std::string& title);
