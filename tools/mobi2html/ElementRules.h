// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the page makes of each element of a book's markup, by its lower-case name.
#include <set>
#include <string_view>

namespace mobi2html {

using ElementNames = std::set<std::string_view>;

// Dropped with everything inside them.
extern const ElementNames kSkipped;
// Empty elements that are dropped. When a parser has put the following text inside one (as
// it may for an unclosed tag), that text is kept.
extern const ElementNames kDroppedEmpty;
// Kept as they are.
extern const ElementNames kSameBlock;
// The parts of a table: plain <div> when the table is too large to lay out as one.
extern const ElementNames kTablePart;
// Sectioning elements, kept as plain <div>.
extern const ElementNames kDivBlock;
// Inline elements kept as they are (a span carries the book's classes and language).
extern const ElementNames kSameInline;
// Anything that ends a line of text: a block holding one of these is no heading candidate.
extern const ElementNames kBlockish;

// Whether the element is the book's mark for a new page.
bool IsPageBreak(std::string_view name);

// The level an h1 to h6 element keeps (at most 3: the page has three heading sizes); 0 for
// any other element.
int HeadingLevelOf(std::string_view name);

}  // namespace mobi2html
