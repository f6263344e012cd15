// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Books often set a chapter's number ("IV", "12.") as a heading of its own above the heading
// that holds the chapter's title; the two are one heading of the book.
#include <string>
#include <string_view>

// The number of a heading that is only a chapter's number, without a trailing dot; empty for
// any other heading text.
std::string ChapterNumber(std::string_view title);
