// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "stdutil/ChapterNumber.h"

// Outer spaces and a closing full stop are dropped, so " XII. " gives "XII"; other text, lowercase
// numerals and "4.2" give an empty result.
TEST(ChapterNumber, OnlyABareNumberIsOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"IV", "IV"},       {" XII. ", "XII"},       {"12.", "12"}, {"1", "1"}, {"Imprint", ""},
        {"Chapter IV", ""}, {"IV: The Tearoom", ""}, {"iv", ""},    {"", ""},   {"4.2", ""},
    };
    for (const auto& [title, number] : cases) EXPECT_EQ(ChapterNumber(title), number) << title;
}
