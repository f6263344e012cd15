// SPDX-License-Identifier: GPL-3.0-or-later
// The ISO 216 A and B series in portrait orientation, in the order of the dialog's list.
#include "settings/PageSizes.h"

const PageSize g_pageSizes[PAGE_SIZE_COUNT] = {
    {"A0", 841, 1189}, {"A1", 594, 841}, {"A2", 420, 594}, {"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210},
    {"A6", 105, 148},  {"A7", 74, 105},  {"A8", 52, 74},   {"A9", 37, 52},   {"A10", 26, 37},  {"B0", 1000, 1414},
    {"B1", 707, 1000}, {"B2", 500, 707}, {"B3", 353, 500}, {"B4", 250, 353}, {"B5", 176, 250},
};

int FindPageSize(int32_t nWidth, int32_t nHeight) {
    // Exact match only: no tolerance, and a landscape size names no row.
    for (int i = 0; i < PAGE_SIZE_COUNT; ++i) {
        if (g_pageSizes[i].nWidth == nWidth && g_pageSizes[i].nHeight == nHeight) return i;
    }
    return -1;
}
