// SPDX-License-Identifier: GPL-3.0-or-later
// A book without a title is called by its file name: the empty page title is filled.
#include <gtest/gtest.h>

#include "pipeline/PageTitle.h"

namespace {

// One page and the whole text it must become. A case where expected repeats page says that the
// page has to stay untouched.
struct TitleCase {
    const char* name;
    std::string page;
    std::string title;
    std::string expected;
};

TEST(PageTitle, FillsOnlyAnEmptyOrMissingTitle) {
    // In the broken UTF-8 case only the escape byte of "\x1b[31m" goes, so "[31m" stays as plain
    // text. The literal is split after \x9b because a hex escape would otherwise take in the "c"
    // that follows.
    const TitleCase cases[] = {
        {"empty title", "<html><head><title></title></head>", "Book", "<html><head><title>Book</title></head>"},
        {"white space only", "<head><TITLE> \n </TITLE></head>", "Book", "<head><TITLE>Book</TITLE></head>"},
        {"a title is kept", "<head><title>Emma</title></head>", "Book", "<head><title>Emma</title></head>"},
        {"no title element", "<html><head lang=\"en\"><meta charset=\"utf-8\"/></head>", "Book",
         "<html><head lang=\"en\"><title>Book</title><meta charset=\"utf-8\"/></head>"},
        {"no head: nothing to fill", "<html><body>x</body></html>", "Book", "<html><body>x</body></html>"},
        {"a header element is not the head", "<header></header>", "Book", "<header></header>"},
        {"markup in the name is escaped", "<head><title></title></head>", "Tom & <Jerry> \"1\" 'x'",
         "<head><title>Tom &amp; &lt;Jerry&gt; &quot;1&quot; &apos;x&apos;</title></head>"},
        {"control characters and broken UTF-8 go", "<head><title></title></head>",
         "a\x1b[31mb\xff\xc2\x9b"
         "c caf\xc3\xa9",
         "<head><title>a[31mbc caf\xc3\xa9</title></head>"},
        {"a name of nothing but controls gives nothing", "<head><title></title></head>", "\x01\x02",
         "<head><title></title></head>"},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // FillEmptyTitle edits the string it is given, so it gets a copy and c.page stays for the
        // comparison.
        std::string page = c.page;
        // The result must tell whether the page changed: true for the empty title, false for
        // "Emma" and for the name "\x01\x02", which leaves nothing to fill in.
        EXPECT_EQ(c.page != c.expected, FillEmptyTitle(page, c.title));
        EXPECT_EQ(c.expected, page);
    }
}

}  // namespace
