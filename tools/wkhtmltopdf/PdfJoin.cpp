// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/PdfJoin.h"

#include <exception>
#include <memory>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace wrapper {

namespace {

// Whether a page draws nothing: no text and no image or form in its content.
bool DrawsNothing(QPDFPageObjectHelper& page) {
    Pl_Buffer buffer("page content");
    page.pipeContents(&buffer);
    std::unique_ptr<Buffer> content(buffer.getBuffer());
    const std::string text(reinterpret_cast<const char*>(content->getBuffer()), content->getSize());
    for (const char* op : {"Tj", "TJ", "'", "\"", "Do", "BI"}) {
        if (text.find(op) != std::string::npos) return false;
    }
    return true;
}

}  // namespace

bool JoinPdfs(const std::vector<std::string>& parts, const std::string& output, std::string& error,
              const DocumentInfo* info) {
    if (parts.empty()) {
        error = "no PDF to join";
        return false;
    }
    try {
        // Every source stays open until the result is written: copied pages read from them.
        std::vector<std::unique_ptr<QPDF>> sources;
        for (const std::string& part : parts) {
            sources.push_back(std::make_unique<QPDF>());
            sources.back()->setSuppressWarnings(true);
            sources.back()->processFile(part.c_str());
        }
        QPDF& joined = *sources.front();
        QPDFPageDocumentHelper pages(joined);
        for (std::size_t i = 1; i < sources.size(); ++i) {
            std::vector<QPDFPageObjectHelper> partPages = QPDFPageDocumentHelper(*sources[i]).getAllPages();
            // A later part begins where the page asked for a new printed page; the renderer
            // honours that break even at the start of a document, with an empty page.
            std::size_t first = 0;
            if (partPages.size() > 1 && DrawsNothing(partPages.front())) first = 1;
            for (std::size_t p = first; p < partPages.size(); ++p) pages.addPage(partPages[p], false);
        }
        if (info != nullptr) ApplyDocumentInfo(joined, *info);
        QPDFWriter writer(joined, output.c_str());
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
        return true;
    } catch (const std::exception& e) {
        error = std::string("cannot join the rendered parts: ") + e.what();
        return false;
    }
}

}  // namespace wrapper
