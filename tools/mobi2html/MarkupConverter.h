// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the book's markup parts into the body of one page: only known, harmless elements are
// kept, scripts, forms, frames and the parts' heads are dropped, links become in-page anchors,
// images point at the files of the ImageCatalog, and headings become real heading elements
// (old books mark them only with larger <font> sizes).
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mobi2html/ImageCatalog.h"
#include "tools/mobi2html/InPageLinks.h"
#include "tools/mobi2html/StyleHints.h"
#include "tools/mobi2html/TableLimits.h"

struct _xmlDoc;
struct _xmlNode;

namespace mobi2html {

class MarkupConverter {
public:
    MarkupConverter(ImageCatalog& images, const ClassStyles& styles);
    ~MarkupConverter();
    MarkupConverter(const MarkupConverter&) = delete;
    MarkupConverter& operator=(const MarkupConverter&) = delete;

    // Parses one part; `uid` is its number in the book (links name parts by it).
    // False when the markup cannot be parsed at all.
    bool AddPart(std::size_t uid, std::string_view markup);

    // Anchors (book ids of the first part) where a contents entry points: a chapter starts
    // there, so a new page does too (unless the anchor sits inside running text).
    void SetChapterAnchors(std::set<std::string> anchors) { m_chapterAnchors = std::move(anchors); }

    // Marks the start of the page as already filled (by the cover), so that the first part
    // starts on a new page.
    void StartAfterCover() { m_contentOnPage = true; }

    // Resource number of the first image the text shows, if it shows one before any text
    // (a book that opens with its cover page).
    std::optional<std::size_t> LeadingImage() const;

    // The converted parts, in the order they were added; each part starts on a new page.
    std::string BodyHtml();

    // Whether BodyHtml wrote any text a reader can see (white space, invisible characters
    // and images do not count).
    bool HasText() const { return m_hasText; }

    // The text of each style element of the parts added so far.
    const std::vector<std::string>& EmbeddedStyles() const { return m_embeddedStyles; }

private:
    struct Context;
    struct Part;

    void EmitChildren(_xmlNode* node, const Context& ctx);
    void EmitElement(_xmlNode* node, const Context& ctx);
    void EmitText(std::string_view text);
    void EmitImage(const std::string& file, std::string_view alt, _xmlNode* node);
    void EmitSvgImages(_xmlNode* node);
    void EmitPageBreak();

    ImageCatalog& m_images;
    const ClassStyles& m_styles;
    std::vector<Part> m_parts;
    InPageLinks m_links;
    std::set<std::string> m_chapterAnchors;
    std::string m_out;
    // The inline element without attributes that ended last, and where its end tag ends in
    // m_out: one of its kind that opens right there continues it.
    std::string m_bareClosed;
    std::size_t m_bareClosedEnd = 0;
    std::vector<std::string> m_embeddedStyles;
    TableLimits m_tables;
    bool m_hasText = false;
    bool m_contentOnPage = false;
    std::size_t m_lastBreak = std::string::npos;  // a page break with nothing after it yet
};

}  // namespace mobi2html
