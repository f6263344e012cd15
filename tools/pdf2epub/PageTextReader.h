// SPDX-License-Identifier: GPL-3.0-or-later
// The page text reader: reads the operators a page uses to show text (text objects, the
// text and graphics state, fonts, Tj, TJ, ' and ") straight from the inflated content
// stream and draws the text on a poppler output device, call for call as poppler's own
// interpreter draws it, so that poppler's text device makes the same words of it. Fonts
// (their encodings, ToUnicode maps and widths) and resources come from poppler.
//
// Pictures (image XObjects) are drawn by poppler's interpreter on the same device, in their
// place. A page that uses anything else that could put text on the page or change how text
// lands (forms, shadings and patterns, marked content with properties, Type 3 fonts,
// vertical writing, a font without a ToUnicode map, annotations with appearances, an
// operator it does not know, a token it does not take) is declined, and poppler draws it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tools/pdf2epub/ContentLexer.h"

class GfxFont;
class OutputDev;
class PDFDoc;
class Stream;

namespace pdf2epub {

class PageTextReader {
public:
    explicit PageTextReader(PDFDoc& doc);
    ~PageTextReader();
    PageTextReader(const PageTextReader&) = delete;
    PageTextReader& operator=(const PageTextReader&) = delete;

    // Draws page `number` (from 1) on `device`, from its start to its end: true when the
    // whole page was read; false when it was declined, and the device, which may hold part
    // of the page, is to be dropped.
    bool Read(int number, OutputDev& device);
    // Why the last page was declined ("" after a page read whole).
    const std::string& Declined() const { return m_declined; }

private:
    class Page;
    friend class Page;
    // Appends the inflated bytes of one content stream; false when they are too many.
    bool AppendContent(Stream* stream);

    PDFDoc& m_doc;
    // The fonts of the document by object, loaded once for every page that uses them.
    std::unordered_map<long long, std::shared_ptr<GfxFont>> m_fonts;
    std::string m_content;  // the page's content, inflated
    std::string m_raw;      // a content stream as stored
    ContentLexer m_lexer;
    std::string m_declined;
};

// The reader may be turned off (every page drawn by poppler) for comparison and in case
// of doubt: TOMEWRIGHT_PAGE_TEXT_READER=poppler.
bool PageTextReaderEnabled();

}  // namespace pdf2epub
