// Reading a PDF with poppler: its document information and, one page at a time, the
// page's text lines and images.
#pragma once

#include <memory>
#include <string>

#include "tools/pdf2epub/ImageStore.h"
#include "tools/pdf2epub/PageModel.h"

typedef struct _PopplerDocument PopplerDocument;

namespace pdf2epub {

class PdfDocument {
public:
    // nullptr with a reason when the file cannot be read as a PDF.
    static std::unique_ptr<PdfDocument> Open(const std::string& path, std::string& error);
    ~PdfDocument();

    int PageCount() const;
    std::string Title() const { return m_title; }
    std::string Author() const { return m_author; }
    std::string Language() const { return m_language; }  // "" when the PDF names none

    // The page's size and text lines. False when poppler cannot give the page.
    bool ReadText(int index, PageContent& out) const;
    // The page's images, stored in `images` and listed in `out`.
    bool ReadImages(int index, ImageStore& images, PageContent& out) const;

    // One document must not be used by two threads at once; open one per thread.

private:
    PdfDocument() = default;
    PopplerDocument* m_doc = nullptr;
    std::string m_title, m_author, m_language;
};

// Silences poppler's own diagnostics, which would bury our one-line reason.
void QuietPoppler();

}  // namespace pdf2epub
