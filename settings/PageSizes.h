// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page sizes the program accepts: the range of a side, the default page, and the
// standard sizes offered by name (ISO 216 A and B, portrait).
#include <cstdint>

// Smallest and largest page side accepted, in millimetres, both included.
inline constexpr int32_t PAGE_SIDE_MIN = 26;
inline constexpr int32_t PAGE_SIDE_MAX = 1500;

// The page used when none was chosen: A4 portrait, in millimetres.
inline constexpr int32_t DEFAULT_PAGE_WIDTH = 210;
inline constexpr int32_t DEFAULT_PAGE_HEIGHT = 297;

// Whether a width and a height both lie within PAGE_SIDE_MIN to PAGE_SIDE_MAX.
constexpr bool IsPageSizeInRange(int32_t nWidth, int32_t nHeight) {
    return nWidth >= PAGE_SIDE_MIN && nWidth <= PAGE_SIDE_MAX && nHeight >= PAGE_SIDE_MIN && nHeight <= PAGE_SIDE_MAX;
}

struct PageSize {
    const char* name;
    int32_t nWidth;   // mm
    int32_t nHeight;  // mm
};

inline constexpr int PAGE_SIZE_COUNT = 17;
extern const PageSize g_pageSizes[PAGE_SIZE_COUNT];

// Index of the row whose width and height are exactly these, or -1 ("Custom").
int FindPageSize(int32_t nWidth, int32_t nHeight);
