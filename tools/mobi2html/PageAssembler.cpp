// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/PageAssembler.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "stdutil/Utf8.h"
#include "stdutil/XmlEscape.h"
#include "tools/mobi2html/ImageType.h"
#include "tools/mobi2html/MarkupConverter.h"
#include "tools/mobi2html/RawMarkup.h"
#include "tools/mobi2html/SafeStyle.h"
#include "tools/mobi2html/StyleHints.h"

namespace mobi2html {

namespace {

// One body size and family; headings clearly larger; every chapter on a new page. The PDF
// step and the EPUB step after it read the structure back from exactly these differences.
constexpr const char* kStyleSheet = R"(
body { font-family: "DejaVu Serif", serif; font-size: 12pt; line-height: 1.35; text-align: left; }
p { margin: 0 0 0.6em 0; }
h1, h2, h3 { font-family: "DejaVu Serif", serif; font-weight: bold; line-height: 1.2; text-align: center; page-break-after: avoid; }
h1 { font-size: 22pt; margin: 0.8em 0 0.6em 0; }
h2 { font-size: 17pt; margin: 0.8em 0 0.5em 0; }
h3 { font-size: 14pt; margin: 0.7em 0 0.4em 0; }
pre, code, tt, kbd, samp { font-family: inherit; font-size: 1em; }
pre { white-space: pre-wrap; }
blockquote { margin: 0 0 0.6em 2em; }
li, dd, dt, td, th, figcaption, caption { font-size: 12pt; }
img.illustration { max-width: 100%; height: auto; page-break-inside: avoid; }
div.cell { page-break-inside: avoid; }
.newpage { page-break-before: always; }
.gap { height: 1.2em; }
.cover { page-break-after: always; text-align: center; margin: 0; }
.cover img { height: auto; }
)";

// After the book's own style sheet: what the renderer must keep whatever the book asks, so
// that the PDF's text is the book's letters (no small caps or case changes drawn as
// capitals), in one family and body size, with headings of their three sizes, and the
// page's breaks and images as above. Font sizes in style attributes (an old book's <font
// size>) are carried for the steps after the renderer but not drawn: a smaller or larger
// run would move the lines the PDF is read back from.
constexpr const char* kPageGuard = R"(
body { font-size: 12pt !important; }
body * { font-family: inherit !important; font-variant: normal !important; text-transform: none !important; }
h1 { font-size: 22pt !important; } h2 { font-size: 17pt !important; } h3 { font-size: 14pt !important; }
h1 :not(sup):not(sub), h2 :not(sup):not(sub), h3 :not(sup):not(sub) { font-size: 1em !important; }
[style*="font-size"] { font-size: inherit !important; }
img.illustration { max-width: 100% !important; height: auto !important; }
div.cell { page-break-inside: avoid !important; }
.newpage { page-break-before: always !important; }
)";

// The book's title, author or a file name for the head or a quoted attribute: read as the
// markup is (Windows-1252 where it is no UTF-8), each C0 control character a space.
std::string Escape(const std::string& raw) {
    std::string text = ToValidUtf8ReadingWindows1252(raw);
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < 0x20; }, ' ');
    return MarkupEscaped(text, EscapedQuotes::Double);
}

}  // namespace

std::string PageLanguage(const std::string& bookLanguage) {
    std::string out;
    for (const char c : bookLanguage) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
            out += c;
        else if (c == '_')
            out += '-';
        else
            break;
    }
    if (out.empty() || out.size() > 35 || !std::isalpha(static_cast<unsigned char>(out[0]))) return "und";
    return out;
}

bool AssemblePage(const BookSource& book, ImageCatalog& images, std::string& page, std::string& error) {
    ClassStyles styles;
    for (const MOBIPart* sheet : book.StyleSheets())
        styles.AddStyleSheet(std::string_view(reinterpret_cast<const char*>(sheet->data), sheet->size));

    MarkupConverter converter(images, styles);
    converter.SetChapterAnchors(book.TocAnchors());
    for (const MOBIPart* part : book.HtmlParts()) {
        const std::string markup =
            PrepareMarkup(std::string_view(reinterpret_cast<const char*>(part->data), part->size));
        if (!converter.AddPart(part->uid, markup)) {
            error = "the book is damaged (its text cannot be parsed)";
            return false;
        }
    }

    // The cover goes first, on its own page, unless the text itself opens with it.
    std::string cover;
    if (const auto uid = book.CoverResource(); uid && converter.LeadingImage() != uid)
        cover = images.FileForResource(*uid);

    const BookMeta meta = book.Meta();
    page = "<!DOCTYPE html>\n<html lang=\"" + PageLanguage(meta.language) + "\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<title>" + Escape(meta.title) + "</title>\n";
    page += "<meta name=\"author\" content=\"" + Escape(meta.author) + "\">\n";
    page += "<style>" + std::string(kStyleSheet) + "</style>\n";
    // The book's own style sheets, made safe: whole for the steps after the renderer (in a
    // style element for no medium, which the renderer leaves alone), and the part that does
    // not move text for the renderer; then what the page must keep in spite of them.
    std::vector<std::string> sheets = converter.EmbeddedStyles();
    for (const MOBIPart* sheet : book.StyleSheets())
        sheets.emplace_back(reinterpret_cast<const char*>(sheet->data), sheet->size);
    std::string whole, drawn;
    for (const std::string& sheet : sheets) {
        whole += SafeStyleSheet(sheet);
        drawn += SafeStyleSheet(sheet, StyleReach::Renderer);
    }
    // Written even when empty: the page always names the book's own sheet, so that the
    // renderer's rules around it are never taken for the book's.
    page += "<style id=\"book-style\" media=\"not all\">\n" + whole + "</style>\n";
    if (!drawn.empty()) page += "<style>\n" + drawn + "</style>\n";
    page += "<style>" + std::string(kPageGuard) + "</style>\n</head>\n<body>\n";
    if (!cover.empty()) {
        // As wide as the text, unless that would make it taller than a page.
        const MOBIPart* image = images.Files().at(cover);
        const int width = PageFitWidthPercent(SniffImageSize(image->data, image->size));
        page += "<div class=\"cover\"><img src=\"" + Escape(cover) +
                "\" alt=\"Cover\" style=\"width:" + std::to_string(width) + "%\"></div>\n";
        converter.StartAfterCover();
    }
    page += converter.BodyHtml();
    if (!converter.HasText()) {
        // A damaged book may decode to markup and white space only: no page is better than
        // a book that holds nothing but its cover.
        error = kNoReadableText;
        return false;
    }
    page += "</body>\n</html>\n";
    return true;
}

}  // namespace mobi2html
