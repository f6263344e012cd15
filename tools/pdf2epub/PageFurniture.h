// SPDX-License-Identifier: GPL-3.0-or-later
// Drops running page furniture: page numbers and header or footer lines that repeat
// at the same place on neighbouring pages. Pages pass through a short window so each
// page can be compared with the pages on both sides of it; memory stays bounded.
#pragma once

#include <deque>
#include <optional>

#include "tools/pdf2epub/LayoutProfile.h"
#include "tools/pdf2epub/PageModel.h"

namespace pdf2epub {

class PageFurniture {
public:
    explicit PageFurniture(const LayoutProfile& profile) : m_profile(profile) {}

    void Push(PageContent page);
    // The next page whose neighbours are known (or all remaining pages once `finished`).
    std::optional<PageContent> Pop(bool finished);

private:
    static constexpr size_t kReach = 2;  // pages compared on each side

    struct Candidate {
        int lineIndex = -1;
        bool atTop = false;
        double y = 0;
        std::string signature;
        bool pageNumber = false;
    };
    struct Entry {
        PageContent page;
        std::vector<Candidate> candidates;
    };

    std::vector<Candidate> FindCandidates(const PageContent& page) const;
    bool Repeats(const Candidate& c, size_t entryIndex) const;

    const LayoutProfile& m_profile;
    std::deque<Entry> m_window;  // already emitted pages stay for comparison
    size_t m_next = 0;           // index in m_window of the next page to emit
};

// Line text with digits and roman numerals folded, for comparing furniture lines.
std::string FurnitureSignature(const std::string& text);
bool LooksLikePageNumber(const std::string& text);

}  // namespace pdf2epub
