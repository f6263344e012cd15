// SPDX-License-Identifier: GPL-3.0-or-later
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

// `placed`: for each entry, where its target ended up ("text/ch0002.xhtml#t5"), "" where it
// did not come through; such an entry leads to the heading of the same title, else where the
// entry before it leads, else to the first document.
std::vector<TocEntry> TocFromContents(const std::vector<pagerecord::ContentsEntry>& contents,
                                      const std::vector<std::string>& placed, const std::vector<TocEntry>& headings,
                                      const std::vector<ContentFile>& files);

// Where the geometry's writer put each of `targets` (target numbers among the record's, -1
// for none): `targetFiles` gives the document of each target.
std::vector<std::string> PlacesOfTargets(const std::vector<long>& targets,
                                         const std::map<int, std::string>& targetFiles);

// The outline's titles and hierarchy, each entry leading to the heading of the same title
// (in order), else where the entry before it leads.
std::vector<TocEntry> TocFromOutline(const std::vector<PdfDocument::OutlineEntry>& outline,
                                     const std::vector<TocEntry>& headings, const std::vector<ContentFile>& files);

// Where the text begins: the first entry that is not front matter (title page, imprint,
// dedication and the like), else the first entry; "" for no entries.
std::string BodyMatterHref(const std::vector<TocEntry>& toc);

}  // namespace pdf2epub
