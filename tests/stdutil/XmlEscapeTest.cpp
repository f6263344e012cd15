// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping for XML and HTML: markup characters and the quotes of the place escaped; outside
// text also cleaned of what no document may hold, every other character kept as it was.
#include <gtest/gtest.h>

#include <string>

#include "stdutil/XmlEscape.h"

namespace {

struct MarkupCase {
    std::string text;
    std::string content;    // EscapedQuotes::None
    std::string attribute;  // EscapedQuotes::Double
    std::string anywhere;   // EscapedQuotes::Both
};

const MarkupCase kMarkupCases[] = {
    {"plain", "plain", "plain", "plain"},
    {"a & b < c > d", "a &amp; b &lt; c &gt; d", "a &amp; b &lt; c &gt; d", "a &amp; b &lt; c &gt; d"},
    {"\"it's\"", "\"it's\"", "&quot;it's&quot;", "&quot;it&apos;s&quot;"},
    {"&amp;", "&amp;amp;", "&amp;amp;", "&amp;amp;"},  // an entity is text like any other
    // Control characters and bytes that are no UTF-8 pass through: the text is clean already.
    {"tab\t\x01\x7f\xc2\x85\xff", "tab\t\x01\x7f\xc2\x85\xff", "tab\t\x01\x7f\xc2\x85\xff",
     "tab\t\x01\x7f\xc2\x85\xff"},
    {"caf\xc3\xa9 \xe6\x9c\x88", "caf\xc3\xa9 \xe6\x9c\x88", "caf\xc3\xa9 \xe6\x9c\x88", "caf\xc3\xa9 \xe6\x9c\x88"},
};

TEST(XmlEscape, EscapesMarkupCharactersAndTheQuotesOfThePlace) {
    for (const MarkupCase& c : kMarkupCases) {
        EXPECT_EQ(MarkupEscaped(c.text, EscapedQuotes::None), c.content) << c.text;
        EXPECT_EQ(MarkupEscaped(c.text, EscapedQuotes::Double), c.attribute) << c.text;
        EXPECT_EQ(MarkupEscaped(c.text, EscapedQuotes::Both), c.anywhere) << c.text;
    }
}

struct OutsideCase {
    std::string text;
    std::string escaped;
};

const OutsideCase kOutsideCases[] = {
    {"plain", "plain"},
    {"<b>&\"it's\"", "&lt;b&gt;&amp;&quot;it&apos;s&quot;"},
    {"bell\a, tab\t, line\n, escape\x1b, delete\x7f", "bell, tab, line, escape, delete"},  // C0 and DEL go
    {std::string("nul\0!", 5), "nul!"},
    {"C1\xc2\x85 next line, \xc2\x9f last, \xc2\xa0 no-break",
     "C1 next line,  last, \xc2\xa0 no-break"},  // U+00A0 stays
    {"caf\xc3\xa9 \xe6\x9c\x88 \xf0\x9f\x93\x96", "caf\xc3\xa9 \xe6\x9c\x88 \xf0\x9f\x93\x96"},
    {"stray\xff byte, cut \xe6\x9c", "stray byte, cut "},  // bytes that begin no character go
    {"overlong \xc0\xaf slash", "overlong  slash"},
    {"overlong \xe0\x80\xaf, surrogate \xed\xa0\x80, past \xf4\x90\x80\x80", "overlong , surrogate , past "},
    {"last \xf4\x8f\xbf\xbf, first 3-byte \xe0\xa0\x80", "last \xf4\x8f\xbf\xbf, first 3-byte \xe0\xa0\x80"},
};

TEST(XmlEscape, EscapesOutsideTextAndDropsWhatNoDocumentHolds) {
    for (const OutsideCase& c : kOutsideCases) EXPECT_EQ(XmlEscaped(c.text), c.escaped) << c.text;
}

}  // namespace
