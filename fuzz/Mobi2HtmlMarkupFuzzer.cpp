// SPDX-License-Identifier: GPL-3.0-or-later
// A book's markup as mobi2html converts it, without libmobi in the way: repaired, parsed and
// written out against a small book whose first resource is a picture; and its style sheet
// made safe.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/FuzzFile.h"
#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestImages.h"
#include "tools/mobi2html/BookSource.h"
#include "tools/mobi2html/ImageCatalog.h"
#include "tools/mobi2html/MarkupConverter.h"
#include "tools/mobi2html/RawMarkup.h"
#include "tools/mobi2html/SafeStyle.h"
#include "tools/mobi2html/StyleHints.h"

namespace {

const mobi2html::BookSource& FixedBook() {
    static const std::unique_ptr<mobi2html::BookSource> book = [] {
        const std::string bytes = testsupport::MobiFileBytes(
            {.title = "Fuzz", .html = "<p>x</p>", .images = {testsupport::PngHeader(40, 30)}});
        std::string reason;
        auto opened = mobi2html::BookSource::Open(
            fuzz::InputAsFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), reason);
        if (!opened) __builtin_trap();
        return opened;
    }();
    return *book;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const mobi2html::BookSource& book = FixedBook();
    // The first bytes up to a NUL are a style sheet, the rest the markup.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view css =
        split == std::string::npos ? std::string_view{} : std::string_view(input).substr(0, split);
    mobi2html::ClassStyles styles;
    styles.AddStyleSheet(css);
    // The style sheet made safe can never end the page's style element or open a comment,
    // and reads back as itself.
    for (const mobi2html::StyleReach reach : {mobi2html::StyleReach::Whole, mobi2html::StyleReach::Renderer}) {
        const std::string safe = mobi2html::SafeStyleSheet(css, reach);
        if (safe.find('<') != std::string::npos || safe.find("/*") != std::string::npos) __builtin_trap();
        if (mobi2html::SafeStyleSheet(safe, reach) != safe) __builtin_trap();
    }
    mobi2html::ImageCatalog images(book);
    mobi2html::MarkupConverter converter(images, styles);
    converter.AddPart(0, mobi2html::PrepareMarkup(split == std::string::npos ? input : input.substr(split + 1)));
    converter.LeadingImage();
    converter.BodyHtml();
    return 0;
}
