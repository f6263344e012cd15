// SPDX-License-Identifier: GPL-3.0-or-later
// Image capture: the device a page is drawn on. poppler's text device collects the page's
// text, and the pictures are captured as they are drawn and stored in an ImageStore.
#pragma once

#include <TextOutputDev.h>

#include <memory>
#include <vector>

#include "tools/pdf2epub/ImageStore.h"
#include "tools/pdf2epub/PageModel.h"

namespace pdf2epub {

// A device that collects a page's text, and its pictures into `store` and `images` when
// `store` is given (else it asks for no drawing but text).
std::unique_ptr<TextOutputDev> MakePageDevice(ImageStore* store, std::vector<PlacedImage>& images);

}  // namespace pdf2epub
