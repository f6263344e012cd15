// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/ElementRules.h"

#include <algorithm>

namespace mobi2html {

// Holds the fixed tables and two small tests that sort a book's elements by name. Lookups are
// exact, so callers must pass names already in lower case, as ElementName returns them. The sets
// overlap: "table" stands in kSameBlock, kTablePart and kBlockish, so which one a caller asks
// first can decide the outcome. They are filled during static initialisation, so the initialiser
// of a global in another source file can't rely on them.
const ElementNames kSkipped = {"script",      "style",      "head",     "title",    "iframe", "frame", "frameset",
                               "object",      "applet",     "noscript", "template", "audio",  "video", "canvas",
                               "map",         "button",     "select",   "textarea", "option", "math",  "metadata",
                               "dc-metadata", "x-metadata", "guide",    "output"};
const ElementNames kDroppedEmpty = {"meta",  "link", "base",  "embed", "param",     "source",
                                    "track", "area", "input", "col",   "reference", "wbr"};
const ElementNames kSameBlock = {"p",  "div", "blockquote", "pre",     "ul",     "ol",        "li",
                                 "dl", "dt",  "dd",         "table",   "thead",  "tbody",     "tfoot",
                                 "tr", "td",  "th",         "caption", "figure", "figcaption"};
const ElementNames kTablePart = {"table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption"};
const ElementNames kDivBlock = {"section", "article", "header", "footer", "aside",
                                "nav",     "main",    "hgroup", "center", "address"};
const ElementNames kSameInline = {"b",   "strong", "i",    "em",   "u",   "s",    "strike", "del", "ins",  "sub",
                                  "sup", "code",   "tt",   "var",  "kbd", "samp", "cite",   "dfn", "abbr", "bdi",
                                  "bdo", "mark",   "span", "ruby", "rb",  "rt",   "rp",     "time"};
// InferredHeadingLevel gives up at the first of these below its block. "br" is not among them, so
// a title broken over two lines with it can still read as one heading.
const ElementNames kBlockish = {"p",     "div", "blockquote", "pre",    "ul",      "ol",      "li",     "dl",
                                "dt",    "dd",  "table",      "tr",     "td",      "th",      "h1",     "h2",
                                "h3",    "h4",  "h5",         "h6",     "section", "article", "header", "footer",
                                "aside", "nav", "main",       "center", "figure",  "hr"};

bool IsPageBreak(std::string_view name) { return name == "mbp:pagebreak" || name == "pagebreak"; }

int HeadingLevelOf(std::string_view name) {
    // The length test keeps out "h10" and the digit test keeps out "hr". "h2" gives 2, while "h5"
    // gives min(5, 3) = 3.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return std::min(name[1] - '0', 3);
    return 0;
}

}  // namespace mobi2html
