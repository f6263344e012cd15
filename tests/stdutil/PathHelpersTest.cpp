// SPDX-License-Identifier: GPL-3.0-or-later
// The path and list helpers, '/' as the separator.
#include <gtest/gtest.h>

#include "stdutil/PathHelpers.h"

namespace {

// Table-driven checks of GetFolderPart, GetFileNamePart and SplitList: a row pairs an input with
// its exact expected results, and one loop per table runs them. The failure messages quote the
// input, which is how a failing row is found. A last test covers a list that already holds
// something.
struct PathCase {
    const char* path;
    const char* folder;
    const char* fileName;
};

// A trailing '/' leaves the file name empty and still costs the folder a level: "C:/books/" gives
// "C:", while "C:/books/a.mobi" gives "C:/books".
const PathCase kPathCases[] = {
    {"C:/books/a.mobi", "C:/books", "a.mobi"},
    {"C:/books/", "C:", ""},
    {"C:/a.mobi", "C:", "a.mobi"},
    {"C:/", "", ""},
    {"/a.mobi", "", "a.mobi"},
    {"a.mobi", "", "a.mobi"},
    {"", "", ""},
    {"/home/u/books/a.mobi", "/home/u/books", "a.mobi"},
    {"/home/u/books/", "/home/u", ""},
    {"/", "", ""},
    {"//", "", ""},
    {"a\\b.mobi", "", "a\\b.mobi"},  // a backslash is an ordinary character
};

TEST(PathHelpers, FolderAndFileNameParts) {
    for (const PathCase& c : kPathCases) {
        EXPECT_EQ(GetFolderPart(c.path), c.folder) << "path \"" << c.path << "\"";
        EXPECT_EQ(GetFileNamePart(c.path), c.fileName) << "path \"" << c.path << "\"";
    }
}

struct SplitCase {
    const char* text;
    std::vector<std::string> pieces;
};

// A ';' ends a piece, so nothing follows a final one: ";mobi;" gives "" and "mobi".
const SplitCase kSplitCases[] = {
    {"mobi", {"mobi"}},
    {"mobi;prc", {"mobi", "prc"}},
    {";mobi;", {"", "mobi"}},
    {"mobi;;prc", {"mobi", "", "prc"}},
    {"", {}},
    {";", {""}},
    {" mobi ; PRC", {" mobi ", " PRC"}},  // no trimming, no change of case
};

TEST(PathHelpers, SplitListCases) {
    for (const SplitCase& c : kSplitCases) {
        std::vector<std::string> list;
        EXPECT_EQ(SplitList(c.text, list), c.pieces.size()) << "text \"" << c.text << "\"";
        EXPECT_EQ(list, c.pieces) << "text \"" << c.text << "\"";
    }
}

// The result is the list's size after the call: one held plus two added gives 3.
TEST(PathHelpers, SplitListAppendsAndCountsEverything) {
    std::vector<std::string> list{"held"};
    EXPECT_EQ(SplitList("a;b", list), 3u);
    EXPECT_EQ(list, (std::vector<std::string>{"held", "a", "b"}));
}

}  // namespace
