// SPDX-License-Identifier: GPL-3.0-or-later
#include "stdutil/TextKey.h"

#include <gtest/gtest.h>

// Pins two text normalisers to exact results. FoldSpaces counts control bytes as space too: the
// closing \x01 is trimmed like a blank.
TEST(TextKey, FoldSpacesMakesEachRunOneSpaceAndTrimsTheEnds) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"", ""},
        {"  \t\n ", ""},
        {"one", "one"},
        {" one  two\r\nthree\x01", "one two three"},
        {"caf\xC3\xA9 \xC3\xA0  la", "caf\xC3\xA9 \xC3\xA0 la"},  // bytes above 0x20 of UTF-8 stay whole
    };
    for (const auto& c : cases) EXPECT_EQ(FoldSpaces(c.text), c.folded) << c.text;
}

// Only ASCII letters are seen to change case; the two bytes of the non-ASCII letter come through
// as they were.
TEST(TextKey, AlnumKeyKeepsLettersDigitsAndNonAsciiUpToItsLimit) {
    EXPECT_EQ(AlnumKey("I: Laying Plans, 1910!"), "ilayingplans1910");
    EXPECT_EQ(AlnumKey("Kakuz\xC5\x8D"), "kakuz\xC5\x8D");
    EXPECT_EQ(AlnumKey("ABCDEF", 3), "abc");
    EXPECT_EQ(AlnumKey("-- . --"), "");
}
