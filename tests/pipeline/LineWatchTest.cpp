// Watching a tool's output for one whole line, whatever the chunks it comes in.
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/LineWatch.h"

namespace {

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
        // Each case gets its own watch, so a line seen in one case cannot count in the next.
        LineWatch watch("the line");
        // The chunks all go to the same watch, so "noise\nthe l", "ine" and "\r\n" must add up to
        // one ended line. Seen is asked only after the last chunk.
        for (const char* chunk : c.chunks) watch.Append(chunk);
        EXPECT_EQ(watch.Seen(), c.seen);
        // Clear must undo a sighting. The cases with seen set to true are the ones that put this
        // to the test.
        watch.Clear();
        EXPECT_FALSE(watch.Seen());
    }
}

}  // namespace
