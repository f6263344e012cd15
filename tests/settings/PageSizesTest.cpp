// The page size table and recognising a size as one of its rows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/PageSizes.h"

namespace {

struct Row {
    const char* name;
    int32_t width;
    int32_t height;
};

const Row kExpectedRows[PAGE_SIZE_COUNT] = {
    {"A0", 841, 1189}, {"A1", 594, 841}, {"A2", 420, 594}, {"A3", 297, 420}, {"A4", 210, 297},
    {"A5", 148, 210},  {"A6", 105, 148}, {"A7", 74, 105},  {"A8", 52, 74},   {"A9", 37, 52},
    {"A10", 26, 37},   {"B0", 1000, 1414}, {"B1", 707, 1000}, {"B2", 500, 707}, {"B3", 353, 500},
    {"B4", 250, 353},  {"B5", 176, 250},
};

TEST(PageSizes, TableRowsInOrder)
{
    for (int i = 0; i < PAGE_SIZE_COUNT; ++i) {
        EXPECT_STREQ(g_pageSizes[i].name, kExpectedRows[i].name) << i;
        EXPECT_EQ(g_pageSizes[i].nWidth, kExpectedRows[i].width) << i;
        EXPECT_EQ(g_pageSizes[i].nHeight, kExpectedRows[i].height) << i;
        // Every row names itself.
        EXPECT_EQ(FindPageSize(kExpectedRows[i].width, kExpectedRows[i].height), i);
    }
}

struct FindCase {
    int32_t width;
    int32_t height;
    int expected;
};

const FindCase kFindCases[] = {
    {210, 297, 4}, {148, 210, 5}, {147, 210, -1}, {297, 210, -1},
    {26, 37, 10},  {1000, 1414, 11}, {0, 0, -1},  {5000, 297, -1},
};

TEST(PageSizes, FindPageSizeMatchesExactlyAndNeverSwapsSides)
{
    for (const FindCase& c : kFindCases)
        EXPECT_EQ(FindPageSize(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

}  // namespace
