// SPDX-License-Identifier: GPL-3.0-or-later
// Links between the book's content documents. While the chapters are written, a link names
// its target by number only (its file may not be written yet); once all are written, each
// link gets the file and fragment of its target, and a link whose target never appeared is
// taken out, leaving its text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/pdf2epub/ChapterWriter.h"

namespace pdf2epub {

// The element id of link target `target`, and the href of a link to it before it is resolved.
// The pending href holds characters no resolved href or file name holds ("@"), and the
// writer escapes "<" in every text and attribute, so the link's start tag, <a href="@N@">,
// can only be one the chapters wrote.
std::string TargetId(int target);
std::string PendingLinkHref(int target);

// Rewrites `xhtml` (the content of the document at `href`): every pending link gets its
// target's place from `targetFiles` (target -> href of the document holding it), or loses its
// tags (its text stays; an empty link goes entirely).
std::string ResolveLinks(const std::string& xhtml, const std::string& href,
                         const std::map<int, std::string>& targetFiles);

// Rewrites the files that hold pending links; false when one cannot be read or written.
bool ResolveLinksInFiles(const std::vector<ContentFile>& files, const std::map<int, std::string>& targetFiles);

}  // namespace pdf2epub
