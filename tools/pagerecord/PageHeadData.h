// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's metadata (an XMP packet) and contents carried in the page's head from
// mobi2html to the wrapper, each as one meta element whose content is base64, so that no
// text of the book can change the page's markup:
//   <meta name="tomewright-xmp" content="...">
//   <meta name="tomewright-contents" content="...">
// The batch rewrites the page under another name before it is rendered; the head goes with it.
#include <string>
#include <string_view>
#include <vector>

#include "tools/pagerecord/BookContents.h"
#include "tools/pagerecord/BookInfo.h"

namespace pagerecord {

inline constexpr const char* kXmpMetaName = "tomewright-xmp";
inline constexpr const char* kContentsMetaName = "tomewright-contents";

std::string MetadataElement(const BookInfo& info);
std::string ContentsElement(const std::vector<ContentsEntry>& entries);

// From the page's head (the text before <body>): false when the page carries none or a
// damaged one.
bool MetadataFromHead(std::string_view head, BookInfo& info);
bool ContentsFromHead(std::string_view head, std::vector<ContentsEntry>& entries);

}  // namespace pagerecord
