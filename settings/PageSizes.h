#pragma once
// The standard page sizes offered by the Page Setup dialog (ISO 216 A and B, portrait).
#include <cstdint>

struct PageSize {
    const char* name;
    int32_t nWidth;   // mm
    int32_t nHeight;  // mm
};

inline constexpr int PAGE_SIZE_COUNT = 17;
extern const PageSize g_pageSizes[PAGE_SIZE_COUNT];

// Index of the row whose width and height are exactly these, or -1 ("Custom").
int FindPageSize(int32_t nWidth, int32_t nHeight);
