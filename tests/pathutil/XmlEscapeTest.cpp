// Escaping outside text for XML and HTML: markup characters escaped, what no document may
// hold dropped, every other character kept as it was.
#include <gtest/gtest.h>

#include <string>

#include "pathutil/XmlEscape.h"

namespace {

struct EscapeCase {
    std::string text;
    std::string escaped;
};

const EscapeCase kEscapeCases[] = {
    {"plain", "plain"},
    {"<b>&\"it's\"", "&lt;b&gt;&amp;&quot;it&apos;s&quot;"},
    {"bell\a, tab\t, escape\x1b, delete\x7f", "bell, tab, escape, delete"},  // C0 and DEL go
    {"C1\xc2\x85 next line, \xc2\xa0 no-break", "C1 next line, \xc2\xa0 no-break"},  // U+00A0 stays
    {"caf\xc3\xa9 \xe6\x9c\x88 \xf0\x9f\x93\x96", "caf\xc3\xa9 \xe6\x9c\x88 \xf0\x9f\x93\x96"},
    {"stray\xff byte, cut \xe6\x9c", "stray byte, cut "},  // bytes that begin no character go
    {"overlong \xc0\xaf slash", "overlong  slash"},
    {"overlong \xe0\x80\xaf, surrogate \xed\xa0\x80, past \xf4\x90\x80\x80", "overlong , surrogate , past "},
    {"last \xf4\x8f\xbf\xbf, first 3-byte \xe0\xa0\x80", "last \xf4\x8f\xbf\xbf, first 3-byte \xe0\xa0\x80"},
};

TEST(XmlEscape, EscapesMarkupAndDropsWhatNoDocumentHolds)
{
    for (const EscapeCase& c : kEscapeCases)
        EXPECT_EQ(XmlEscaped(c.text), c.escaped) << c.text;
}

}  // namespace
