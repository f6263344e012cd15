// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Joins PDFs rendered from the parts of one page into one PDF, their pages in order. The
// first part's document (its information dictionary included) is the base; the pages of
// the others are copied in with what they use (fonts, images). The result has a classic
// cross-reference table. Given the document information, the join adds it before the one
// write of the result: the PDF is read and written once, not joined and then rewritten.
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tools/wkhtmltopdf/PdfMetadata.h"

namespace wrapper {

// A join that reads each part as soon as it is there, while the other parts are still being
// rendered: each part's PDF is read and its pages copied into the first part's on a thread
// of the joiner's own, in the order the parts come, and the document information, when it
// is given here, added to the first part's as soon as both are there; Finish then puts the
// pages in the parts' order and writes the result. Where no thread can be made, Finish
// does all of it.
class PdfJoiner {
public:
    explicit PdfJoiner(std::size_t parts, std::shared_future<DocumentInfo> info = {});
    ~PdfJoiner();  // an unfinished join is given up
    PdfJoiner(const PdfJoiner&) = delete;
    PdfJoiner& operator=(const PdfJoiner&) = delete;

    // Part `index` (below the count given) has its complete PDF at `path`. Each part once;
    // from one thread, the one that calls Finish.
    void PartReady(std::size_t index, const std::string& path);

    // Writes the joined PDF to `output` once every part was given, with `info` when given.
    // False with `error` set when a part is missing or cannot be read, or the result cannot
    // be written.
    bool Finish(const std::string& output, const DocumentInfo* info, std::string& error);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The same join at once, of parts whose PDFs are all there.
bool JoinPdfs(const std::vector<std::string>& parts, const std::string& output, std::string& error,
              const DocumentInfo* info = nullptr);

}  // namespace wrapper
