// The EPUB's contents: the book's own index where the PDF carries it (its titles, hierarchy
// and order, each entry leading to the place its target ended up in), else the PDF's
// outline, else the headings found in the text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/pagerecord/BookContents.h"
#include "tools/pdf2epub/ChapterWriter.h"
#include "tools/pdf2epub/PdfDocument.h"

namespace pdf2epub {

// `targetFiles`: link target -> href of the content document holding it. An entry whose
// target did not come through leads to the heading of the same title, else where the entry
// before it leads, else to the first document.
std::vector<TocEntry> TocFromContents(const std::vector<pagerecord::ContentsEntry>& contents,
                                      const std::map<int, std::string>& targetFiles,
                                      const std::vector<TocEntry>& headings, const std::vector<ContentFile>& files);

// The outline's titles and hierarchy, each entry leading to the heading of the same title
// (in order), else where the entry before it leads.
std::vector<TocEntry> TocFromOutline(const std::vector<PdfDocument::OutlineEntry>& outline,
                                     const std::vector<TocEntry>& headings, const std::vector<ContentFile>& files);

// Where the text begins: the first entry that is not front matter (title page, imprint,
// dedication and the like), else the first entry; "" for no entries.
std::string BodyMatterHref(const std::vector<TocEntry>& toc);

}  // namespace pdf2epub
