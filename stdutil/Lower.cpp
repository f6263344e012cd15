// SPDX-License-Identifier: GPL-3.0-or-later
#include "stdutil/Lower.h"

// Works on a copy with plain range tests instead of the locale-dependent tolower.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
