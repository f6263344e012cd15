// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CJK fonts often draw a radical and the ideograph it comes from with one glyph, and a PDF's
// text map may then name the radical where the book has the ideograph ("⻑" for "長"). Text
// read back from a PDF takes the ideograph.

namespace pagerecord {

// The unified ideograph that a character of the CJK Radicals Supplement or Kangxi Radicals
// blocks stands for; any other character (and a radical without one) is returned unchanged.
char32_t UnifiedIdeograph(char32_t c);

}  // namespace pagerecord
