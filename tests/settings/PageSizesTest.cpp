// SPDX-License-Identifier: GPL-3.0-or-later
// The page size table as the rules of its two series have it, and recognising a size as
// one of its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "settings/PageSizes.h"

namespace {

// The rows of one series ("A" or "B") in the table's order, which must be 0, 1, 2...
std::vector<PageSize> Series(const std::string& letter) {
    std::vector<PageSize> rows;
    for (const PageSize& row : g_pageSizes) {
        if (std::string(row.name).substr(0, 1) == letter) rows.push_back(row);
    }
    return rows;
}

TEST(PageSizes, EachSeriesStartsAtItsFirstSheetAndHalvesItInOrder) {
    struct SeriesCase {
        const char* letter;
        size_t count;
        double firstArea;  // square millimetres of size 0: 1 m² for A, sqrt(2) m² for B
    };
    const SeriesCase cases[] = {{"A", 11, 1e6}, {"B", 6, std::sqrt(2.0) * 1e6}};
    for (const SeriesCase& c : cases) {
        SCOPED_TRACE(c.letter);
        const std::vector<PageSize> rows = Series(c.letter);
        ASSERT_EQ(rows.size(), c.count);
        // Size 0 has the series' area with sides in the ratio 1 : sqrt(2), to the millimetre.
        const double area = static_cast<double>(rows[0].nWidth) * rows[0].nHeight;
        EXPECT_NEAR(area, c.firstArea, rows[0].nHeight + rows[0].nWidth);
        EXPECT_NEAR(rows[0].nHeight, rows[0].nWidth * std::sqrt(2.0), 1.0);
        for (size_t n = 0; n < rows.size(); ++n) {
            EXPECT_EQ(rows[n].name, c.letter + std::to_string(n));
            EXPECT_LT(rows[n].nWidth, rows[n].nHeight) << rows[n].name << " is portrait";
            if (n == 0) continue;
            // Size n is size n-1 cut in half across its long side, rounded down.
            EXPECT_EQ(rows[n].nWidth, rows[n - 1].nHeight / 2) << rows[n].name;
            EXPECT_EQ(rows[n].nHeight, rows[n - 1].nWidth) << rows[n].name;
        }
    }
    EXPECT_EQ(Series("A").size() + Series("B").size(), static_cast<size_t>(PAGE_SIZE_COUNT));
}

TEST(PageSizes, EveryRowAndTheDefaultPageLieInTheAcceptedRange) {
    std::set<std::string> names;
    int32_t smallestSide = PAGE_SIDE_MAX;
    for (const PageSize& row : g_pageSizes) {
        EXPECT_TRUE(IsPageSizeInRange(row.nWidth, row.nHeight)) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " is listed once";
        smallestSide = std::min(smallestSide, row.nWidth);
        // Every row names itself.
        EXPECT_EQ(&g_pageSizes[FindPageSize(row.nWidth, row.nHeight)], &row) << row.name;
    }
    // The range starts at the table's smallest page, so that every named size is offered.
    EXPECT_EQ(smallestSide, PAGE_SIDE_MIN);
    EXPECT_TRUE(IsPageSizeInRange(DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT));
    const int defaultRow = FindPageSize(DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT);
    ASSERT_GE(defaultRow, 0);
    EXPECT_STREQ(g_pageSizes[defaultRow].name, "A4");
}

TEST(PageSizes, RangeIncludesBothEnds) {
    struct RangeCase {
        int32_t width, height;
        bool inRange;
    };
    const RangeCase cases[] = {
        {PAGE_SIDE_MIN, PAGE_SIDE_MAX, true},
        {PAGE_SIDE_MIN - 1, 297, false},
        {210, PAGE_SIDE_MAX + 1, false},
        {PAGE_SIDE_MAX, PAGE_SIDE_MIN, true},
        {0, 0, false},
        {-210, 297, false},
    };
    for (const RangeCase& c : cases)
        EXPECT_EQ(IsPageSizeInRange(c.width, c.height), c.inRange) << c.width << " x " << c.height;
}

struct FindCase {
    int32_t width;
    int32_t height;
    const char* expected;  // nullptr: no row ("Custom")
};

const FindCase kFindCases[] = {
    {210, 297, "A4"}, {148, 210, "A5"},   {147, 210, nullptr}, {297, 210, nullptr},
    {26, 37, "A10"},  {1000, 1414, "B0"}, {0, 0, nullptr},     {5000, 297, nullptr},
};

TEST(PageSizes, FindPageSizeMatchesExactlyAndNeverSwapsSides) {
    for (const FindCase& c : kFindCases) {
        const int row = FindPageSize(c.width, c.height);
        if (c.expected)
            EXPECT_TRUE(row >= 0 && std::string(g_pageSizes[row].name) == c.expected) << c.width << " x " << c.height;
        else
            EXPECT_EQ(row, -1) << c.width << " x " << c.height;
    }
}

}  // namespace
