// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "stdutil/Lower.h"

// Only ASCII letters change: bytes of UTF-8 text (here "É" and "ß") and others stay as they are.
TEST(Lower, LowersAsciiLettersAlone) {
    const struct {
        std::string_view text, lowered;
    } cases[] = {
        {"", ""},
        {"BLOCKQUOTE", "blockquote"},
        {"Font-Weight: BOLD", "font-weight: bold"},
        {"\xC3\x89T\xC3\x89 Stra\xC3\x9F"
         "E",
         "\xC3\x89t\xC3\x89 stra\xC3\x9F"
         "e"},
        {"@[`{", "@[`{"},
    };
    for (const auto& c : cases) EXPECT_EQ(Lower(c.text), c.lowered) << c.text;
}
