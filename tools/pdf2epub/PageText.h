// SPDX-License-Identifier: GPL-3.0-or-later
// Page text: the words poppler's text device made of a page, in lines of characters with
// their boxes and fonts, as the converter takes them.
#pragma once

#include <TextOutputDev.h>

#include "tools/pdf2epub/PageModel.h"

namespace pdf2epub {

// The lines come in reading order, as the page's geometry gives it; or in the order the
// page drew them, which is the order of the source for a page our renderer made, also
// where the geometry reads otherwise (the cells of a table row side by side).
enum class LineOrder { Reading, Drawn };

// Fills out.lines from the words `device` collected over a whole page.
void TakePageLines(TextOutputDev& device, LineOrder order, PageContent& out);

}  // namespace pdf2epub
