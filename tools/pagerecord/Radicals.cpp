// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pagerecord/Radicals.h"

#include <algorithm>
#include <iterator>

namespace pagerecord {

namespace {

struct RadicalRange {
    char32_t first, last, ideograph;
};

// In code point order, as Unicode lists them.
constexpr RadicalRange kRadicals[] = {
#include "RadicalTable.inc"
};

}  // namespace

char32_t UnifiedIdeograph(char32_t c) {
    if (c < 0x2E80 || c > 0x2FDF) return c;
    const auto* it = std::partition_point(std::begin(kRadicals), std::end(kRadicals),
                                          [c](const RadicalRange& r) { return r.last < c; });
    return it != std::end(kRadicals) && it->first <= c ? it->ideograph : c;
}

}  // namespace pagerecord
