// SPDX-License-Identifier: GPL-3.0-or-later
// The number or bullet at the start of a list item's first line ("3.", "12)", "•").
#pragma once

#include <string>

namespace pdf2epub {

struct ListMarker {
    enum class Kind { None, Numbered, Bulleted };
    Kind kind = Kind::None;
    int number = 0;    // numbered items
    size_t bytes = 0;  // length of the marker and the space after it in the text
};

// The marker that `text` starts with; Kind::None when it starts with none.
ListMarker ReadListMarker(const std::string& text);

}  // namespace pdf2epub
