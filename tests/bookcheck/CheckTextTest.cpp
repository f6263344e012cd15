// The check's figures in words, and the bar below which a finished book carries a warning.
#include <gtest/gtest.h>

#include "bookcheck/BookCheck.h"

namespace {

BookCheckResult Figures(uint64_t words, uint64_t found, int32_t links, int32_t kept, int32_t images, int32_t shown,
                        std::vector<std::string> problems = {}) {
    BookCheckResult result;
    result.bChecked = true;
    result.nBookWords = words;
    result.nWordsFound = found;
    result.nBookLinks = links;
    result.nLinksKept = kept;
    result.nBookImages = images;
    result.nEpubImages = shown;
    result.packageProblems = std::move(problems);
    return result;
}

struct TextCase {
    const char* name;
    BookCheckResult result;
    const char* text;
    bool belowBar;
};

TEST(CheckText, FiguresInWordsAndTheBar) {
    BookCheckResult notChecked;
    notChecked.strProblem = "the book's page could not be read";
    const TextCase cases[] = {
        {"whole book", Figures(1000, 1000, 66, 66, 5, 5), "all text, 66 of 66 links, 5 images", false},
        {"one of each", Figures(10, 10, 1, 1, 1, 1), "all text, 1 of 1 link, 1 image", false},
        // A book without links or images says nothing of them.
        {"text only", Figures(10, 10, 0, 0, 0, 0), "all text", false},
        {"text and links lost", Figures(1000, 960, 66, 63, 5, 5), "96 % of the text, 3 links lost, 5 images", true},
        // Just under the bar reads 99.4 %, never rounded up to all.
        {"just under the bar", Figures(1000, 994, 0, 0, 0, 0), "99.4 % of the text", true},
        {"at the bar", Figures(1000, 995, 0, 0, 0, 0), "99.5 % of the text", false},
        {"one word missing of many", Figures(100000, 99999, 0, 0, 0, 0), "99.9 % of the text", false},
        {"an image lost", Figures(10, 10, 0, 0, 2, 1), "all text, 1 image lost", true},
        // More links or images in the EPUB than in the book lose nothing.
        {"extra images", Figures(10, 10, 0, 0, 2, 3), "all text, 2 images", false},
        {"a package rule broken", Figures(10, 10, 0, 0, 0, 0, {"mimetype is not the first entry"}),
         "all text, mimetype is not the first entry", true},
        {"not checked", notChecked, "not checked: the book's page could not be read", true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribeCheck(c.result), c.text);
        EXPECT_EQ(c.result.BelowBar(), c.belowBar);
    }
}

}  // namespace
