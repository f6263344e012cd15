// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's own contents (its index) as it travels beside the page's record: each entry's
// depth, title and target, in the book's order. In the page, a target is the id of the
// element the entry leads to; in the file embedded in the PDF, it is the number of that
// place among the record's link targets. Read back as untrusted input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pagerecord {

// Name of the contents when embedded in a PDF.
inline constexpr const char* kContentsName = "tomewright-contents.txt";
// The book's own pictures are embedded under this prefix, a five-digit number (their order in
// the page) and "/", then the name the page shows them by.
inline constexpr const char* kImagePrefix = "tomewright-image/";
// Limits a reader holds the contents to.
inline constexpr std::size_t kMaxContentsEntries = 20000;
inline constexpr std::size_t kMaxContentsTitleBytes = 2000;
inline constexpr std::size_t kMaxContentsTargetBytes = 256;
inline constexpr int kMaxContentsDepth = 32;
inline constexpr std::size_t kMaxContentsBytes =
    kMaxContentsEntries * (kMaxContentsTitleBytes / 4 + kMaxContentsTargetBytes / 4 + 8) + 64;

struct ContentsEntry {
    int depth = 1;       // 1 for a top-level entry, each level below one more
    std::string target;  // an element id, or a target number
    std::string title;   // plain text, one line
};

// One entry per line; tabs, line breaks and other control characters in titles and targets
// become spaces, overlong ones are cut at a character boundary.
std::string SerializeContents(const std::vector<ContentsEntry>& entries);
// False (and `entries` empty) when `data` is not contents within the limits: a wrong
// header or count, a depth out of range or deeper than one below the entry before it, an
// empty or overlong field, broken UTF-8.
bool ParseContents(std::string_view data, std::vector<ContentsEntry>& entries);

// Text that is safe to carry as the value of an attribute: base64, and back. Decoding fails
// on anything but base64 or when the result would exceed `limit` bytes.
std::string ToAttributeValue(std::string_view data);
bool FromAttributeValue(std::string_view value, std::size_t limit, std::string& data);

}  // namespace pagerecord
