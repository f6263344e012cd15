// SPDX-License-Identifier: GPL-3.0-or-later
// Watching a tool's output for one whole line, or for the rest of lines that start with a
// prefix, whatever the chunks it comes in.
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/LineWatch.h"

namespace {

// Each case feeds its chunks in order and asks for the verdict only after the last one, so a match
// has to survive any cut between chunks.
TEST(LineWatch, SeesOnlyTheWholeLineAcrossChunks) {
    const struct {
        const char* name;
        std::vector<const char*> chunks;
        bool seen;
    } cases[] = {
        {"one chunk", {"before\nthe line\nafter\n"}, true},
        {"split inside the line", {"noise\nthe l", "ine", "\r\n"}, true},
        {"ended by a carriage return", {"the line\r"}, true},
        {"not yet ended", {"the line"}, false},
        {"a longer line", {"the line and more\n"}, false},
        {"within another line", {"say the line\n"}, false},
        {"a shorter line", {"the lin\n"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineWatch watch("the line");
        // "noise\nthe l", "ine" and "\r\n" match only if the unfinished tail is carried from one
        // Append to the next.
        for (const char* chunk : c.chunks) watch.Append(chunk);
        EXPECT_EQ(watch.Seen(), c.seen);
        // Clear has to forget a line already seen, which only the cases expecting true can show.
        watch.Clear();
        EXPECT_FALSE(watch.Seen());
    }
}

TEST(LineAfterWatch, KeepsTheRestOfTheLastWholeLineWithThePrefix) {
    const struct {
        const char* name;
        std::vector<const char*> chunks;
        // Empty stands both for no matching line and for a line that ends right after the prefix.
        const char* rest;
    } cases[] = {
        {"one chunk", {"noise\nwarn: fonts missing\nafter\n"}, "fonts missing"},
        {"split inside the prefix", {"wa", "rn: fonts", " missing\r\n"}, "fonts missing"},
        {"the last of two", {"warn: first\nwarn: second\n"}, "second"},
        {"not yet ended", {"warn: fonts missing"}, ""},
        {"the prefix inside a line", {"say warn: fonts\n"}, ""},
        {"the prefix alone", {"warn: \n"}, ""},
        {"cut at the limit", {"warn: 0123456789abcdefXYZ\n"}, "0123456789abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 16 counts the rest without the prefix: of the 19 characters in
        // "0123456789abcdefXYZ" the first 16 stay.
        LineAfterWatch watch("warn: ", 16);
        for (const char* chunk : c.chunks) watch.Append(chunk);
        EXPECT_EQ(watch.Rest(), c.rest);
        watch.Clear();
        EXPECT_EQ(watch.Rest(), "");
    }
}

}  // namespace
