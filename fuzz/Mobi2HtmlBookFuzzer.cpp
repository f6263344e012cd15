// SPDX-License-Identifier: GPL-3.0-or-later
// A book as mobi2html reads it: opened with libmobi, then turned into the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzFile.h"
#include "tools/mobi2html/BookSource.h"
#include "tools/mobi2html/ImageCatalog.h"
#include "tools/mobi2html/PageAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reason;
    const auto book = mobi2html::BookSource::Open(fuzz::InputAsFile(data, size), reason);
    if (!book) return 0;
    mobi2html::ImageCatalog images(*book);
    std::string page;
    mobi2html::AssemblePage(*book, images, page, reason);
    return 0;
}
