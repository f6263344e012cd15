// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the end of a tag.
#include "stdutil/TagEnd.h"

// Remembers which quote character opened a value, and that same character must close it, so an
// apostrophe inside a double-quoted value changes nothing.
size_t TagEnd(std::string_view html, size_t start) {
    char quote = 0;
    for (size_t i = start + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}
