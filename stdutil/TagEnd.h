// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding where a tag of an HTML page ends, without parsing the page.
#include <cstddef>
#include <string_view>

// One past the '>' that ends the tag whose '<' is at html[start], skipping '>' inside quoted
// attribute values; npos when the tag does not end.
size_t TagEnd(std::string_view html, size_t start);
