// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Old books mark their headings only with a larger font: a short block of text whose first
// words are set clearly larger than the body text reads as a heading.
#include "tools/mobi2html/StyleHints.h"

struct _xmlNode;

namespace mobi2html {

// The heading level (1 to 3) the block `node` reads as, given the font size factor around it;
// 0 when it is running text.
int InferredHeadingLevel(_xmlNode* node, double around, const ClassStyles& styles);

}  // namespace mobi2html
