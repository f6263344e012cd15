// SPDX-License-Identifier: GPL-3.0-or-later
// A PDF as Pdf2Epub reads it: document information, then the text lines and pictures of
// its first pages (pictures stored in a scratch folder of this process).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "fuzz/FuzzFile.h"
#include "tools/pdf2epub/ImageStore.h"
#include "tools/pdf2epub/PdfDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pdf2epub-fuzz.XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    std::string reason;
    const auto pdf = pdf2epub::PdfDocument::Open(fuzz::InputAsFile(data, size), reason);
    if (!pdf) return 0;
    pdf2epub::ImageStore images(scratch);
    for (int page = 0; page < pdf->PageCount() && page < 4; ++page) {
        pdf2epub::PageContent content;
        pdf->ReadPage(page, &images, content);
    }
    for (const auto& image : images.Images()) std::filesystem::remove(image.filePath);
    return 0;
}
