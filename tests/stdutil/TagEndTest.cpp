// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the end of a tag: the first '>' outside a quoted value.
#include <gtest/gtest.h>

#include <string>

#include "stdutil/TagEnd.h"

namespace {

TEST(TagEnd, SkipsQuotedValues) {
    const std::pair<std::string, size_t> cases[] = {
        {"<p>text", 3},
        {"<img src=\"a>b.png\" alt='x>y'>after", 29},
        {"<a title='say \"hi\"'>", 20},           // the other quote inside a value is text
        {"<p class=\"open>", std::string::npos},  // a quote that never closes
        {"<p", std::string::npos},
        {"<>", 2},
    };
    for (const auto& [html, end] : cases) EXPECT_EQ(TagEnd(html, 0), end) << html;
    EXPECT_EQ(TagEnd("x <b> y", 2), 5u);
}

}  // namespace
