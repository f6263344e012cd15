// SPDX-License-Identifier: GPL-3.0-or-later
// ToolOutputTail: the last prefixed line of a tool's output, however the output was cut
// into chunks, and what the size limit does to a line.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "pipeline/ToolOutputTail.h"

namespace {

// Neither prefix begins the other, so a line can match at most one of them and their order here
// does not matter.
constexpr std::string_view kPrefixes[] = {"tool wrapper: ", "tool: "};

// A fresh tail for each call, so no case sees text or a cut from the one before. The chunks go in
// one by one, since joining them first would hide the splits under test.
std::optional<std::string> LastOf(const std::vector<std::string>& chunks, size_t limit = 8192) {
    ToolOutputTail tail(limit);
    for (const std::string& chunk : chunks) tail.Append(chunk);
    return tail.LastLineAfter(kPrefixes);
}

struct TailCase {
    const char* name;
    std::vector<std::string> chunks;
    std::optional<std::string> expected;
    size_t limit = 8192;
};

TEST(ToolOutputTail, FindsTheLastPrefixedLine) {
    // With limit 12, the last 12 bytes of the long line are "reason here\n": its prefix is lost,
    // so it gives nothing. "tool: kept\n" is 11 bytes and fills limit 11 exactly; it still counts,
    // because the byte dropped before it ended a line.
    const TailCase cases[] = {
        {"one line", {"tool: x.mobi: broken\n"}, "x.mobi: broken"},
        {"the last of several", {"tool: first\nnoise\ntool: second\nmore noise\n"}, "second"},
        {"either prefix", {"tool: first\ntool wrapper: second\n"}, "second"},
        {"unfinished last line", {"noise\ntool: at the end"}, "at the end"},
        {"carriage returns end lines", {"progress 10%\rprogress 100%\rtool: done badly\r\n"}, "done badly"},
        {"split inside the prefix", {"noise\nto", "ol: split", " reason\n"}, "split reason"},
        {"split at the line end", {"tool: one\n", "tool: two", "\n"}, "two"},
        {"prefix not at a line start", {"say tool: no\n"}, std::nullopt},
        {"nothing said", {}, std::nullopt},
        {"a line cut by the limit does not count", {"tool: long reason here\n"}, std::nullopt, 12},
        {"a line within the limit counts", {"noise noise noise\ntool: kept\n"}, "kept", 12},
        {"the limit cut right after a line end", {"noise\n", "tool: kept\n"}, "kept", 11},
        {"the limit over many chunks", {std::string(10000, '.'), "\ntool: after a lot\n"}, "after a lot"},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, LastOf(c.chunks, c.limit));
    }
}

TEST(ToolOutputTail, ClearForgetsEverything) {
    ToolOutputTail tail(8);
    // Longer than the limit of 8 and without a line end, so Clear has both a cut and an unfinished
    // line to forget. If either stayed, the 7 bytes of "tool: x" would not count as a line start.
    tail.Append("tool: a long line that is cut");
    tail.Clear();
    tail.Append("tool: x");
    EXPECT_EQ(std::optional<std::string>("x"), tail.LastLineAfter(kPrefixes));
    tail.Clear();
    // The "x" found before must not be remembered either.
    EXPECT_EQ(std::nullopt, tail.LastLineAfter(kPrefixes));
}

}  // namespace
