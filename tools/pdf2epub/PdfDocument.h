// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a PDF: its document information (poppler) and, one page at a time, the page's
// text lines and images, taken together in one pass over the page's content: by this
// program's page text reader where it covers the page, else by poppler's interpreter.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/pdf2epub/ImageStore.h"
#include "tools/pdf2epub/PageModel.h"
#include "tools/pdf2epub/PageText.h"

class PDFDoc;

namespace pdf2epub {
class PageTextReader;
}

namespace pdf2epub {

class PdfDocument {
public:
    // nullptr with a reason when the file cannot be read as a PDF.
    static std::unique_ptr<PdfDocument> Open(const std::string& path, std::string& error);
    // Another reader of the same PDF for another thread, sharing its bytes where they were
    // read into memory; nullptr when it cannot be opened.
    std::unique_ptr<PdfDocument> Copy() const;
    ~PdfDocument();

    int PageCount() const;
    std::string Title() const { return m_title; }
    std::string Author() const { return m_author; }
    std::string Language() const { return m_language; }  // "" when the PDF names none
    // The record of the book's internal links embedded in the PDF, "" when there is none.
    const std::string& LinkRecord() const { return m_linkRecord; }
    // The page's tree embedded in the PDF (see tools/pagerecord/PageTree.h), "" when there is none.
    const std::string& PageTreeRecord() const { return m_pageTree; }
    // The XMP metadata packet of the document, "" when it has none (or one too large).
    const std::string& Xmp() const { return m_xmp; }
    // The outline (bookmarks): each entry's depth (1 at the top) and title, in order.
    struct OutlineEntry {
        int depth = 1;
        std::string title;
    };
    const std::vector<OutlineEntry>& Outline() const { return m_outline; }
    // Names of the files embedded in the PDF.
    const std::vector<std::string>& EmbeddedNames() const { return m_embeddedNames; }
    // The embedded file `name`, at most `limit` bytes (a longer one comes back with one byte
    // more, so the caller can refuse it); false when there is none. Not while pages are read.
    bool EmbeddedFile(const std::string& name, size_t limit, std::string& out) const;

    // The page's size and text lines, and its images too when `images` is given (they
    // are stored there). False when the page cannot be read. One document must not be
    // used by two threads at once: open one per thread.
    // The lines come in the order `order` asks for (see PageText.h).
    using LineOrder = pdf2epub::LineOrder;
    bool ReadPage(int index, ImageStore* images, PageContent& out, LineOrder order = LineOrder::Reading) const;

    // How many pages this document's own page text reader read whole (the others went to
    // poppler); 0 when the reader is turned off.
    int PagesReadByOwnReader() const { return m_pagesReadOwn; }
    // Why the reader left the last page it declined to poppler ("" when it declined none).
    std::string LastDeclined() const;

private:
    PdfDocument() = default;
    std::string m_path;
    // The whole file, read once for every reader, when it is small enough; else each
    // reader reads the file itself.
    std::shared_ptr<const std::string> m_bytes;
    std::unique_ptr<PDFDoc> m_doc;
    std::string m_title, m_author, m_language, m_linkRecord, m_pageTree, m_xmp;
    std::vector<std::string> m_embeddedNames;
    std::vector<OutlineEntry> m_outline;
    mutable std::mutex m_embeddedMutex;
    std::unique_ptr<PageTextReader> m_textReader;  // none when turned off
    mutable int m_pagesReadOwn = 0;
    mutable std::string m_lastDeclined;
};

}  // namespace pdf2epub
