// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/PageFurniture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

namespace pdf2epub {

namespace {

// Takes page numbers and repeated edge lines out of pages that pass through a sliding window. Push
// picks at most one candidate line at the top and one at the bottom of a page; Pop returns pages
// in the order pushed, without the candidates that look like page numbers or that Repeats finds on
// a neighbouring page. Pop holds a page back until kReach later ones are in or `finished` is set,
// so the caller must keep popping with `finished` set to get the last pages.
constexpr double kMarginShare = 0.15;  // furniture lives in the top or bottom 15% of a page
constexpr size_t kMaxFurnitureChars = 120;

bool IsRomanNumeral(const std::string& word) {
    if (word.empty()) return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return std::string_view("ivxlcdm").find(static_cast<char>(std::tolower(static_cast<unsigned char>(c)))) !=
               std::string_view::npos;
    });
}

}  // namespace

// Makes lines that differ only in number, case or spacing compare equal: "Page  12 of 340" becomes
// "page # of #", and "xiv" becomes "#", as "14" does.
std::string FurnitureSignature(const std::string& text) {
    std::string s;
    bool inDigits = false;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (!inDigits) s += '#';
            inDigits = true;
            continue;
        }
        inDigits = false;
        if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
        s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (IsRomanNumeral(s)) return "#";
    return s;
}

bool LooksLikePageNumber(const std::string& text) {
    // Static, so the costly pattern is built once. It takes "12", "- 12 -", "xiv" and "Page 3 of
    // 20".
    static const std::regex pattern(
        R"(^\s*(-|\xE2\x80\x93|\xE2\x80\x94)?\s*(page\s+)?([0-9]+|[ivxlcdm]+)(\s*(of|/)\s*[0-9]+)?\s*(-|\xE2\x80\x93|\xE2\x80\x94)?\s*$)",
        std::regex::icase);
    return std::regex_match(text, pattern);
}

std::vector<PageFurniture::Candidate> PageFurniture::FindCandidates(const PageContent& page) const {
    std::vector<Candidate> out;
    // A lone line has no neighbour to stand apart from, so it is kept.
    if (page.lines.size() < 2 || page.height <= 0) return out;
    auto consider = [&](int index, bool atTop) {
        const TextLine& line = page.lines[index];
        if (!m_profile.IsBodyLike(line.size)) return;
        std::string text = line.Text();
        if (text.size() > kMaxFurnitureChars) return;
        // On a page 800 high, a top line must start at 120 or above and a bottom line end at 680
        // or below.
        if (atTop ? line.top > page.height * kMarginShare : line.bottom < page.height * (1 - kMarginShare)) return;
        // It must stand apart from the text next to it by more than a line gap.
        double nearest = 1e9;
        for (size_t i = 0; i < page.lines.size(); ++i) {
            if (static_cast<int>(i) == index) continue;
            const TextLine& other = page.lines[i];
            double gap = atTop ? other.top - line.bottom : line.top - other.bottom;
            // A small overlap is tolerated, 3 units at size 10; a line on the same row goes past
            // that and rules the candidate out.
            if (gap > -0.3 * line.size)
                nearest = std::min(nearest, gap);
            else
                return;  // something lies beyond it: it is not at the edge
        }
        // With a line gap of 2 and size 10, the nearest line must be more than 7 away.
        if (nearest <= m_profile.LineGap() + 0.5 * line.size) return;
        out.push_back(Candidate{index, atTop, atTop ? line.top : line.bottom, FurnitureSignature(text),
                                LooksLikePageNumber(text)});
    };
    int top = 0, bottom = 0;
    for (size_t i = 1; i < page.lines.size(); ++i) {
        if (page.lines[i].top < page.lines[top].top) top = static_cast<int>(i);
        if (page.lines[i].bottom > page.lines[bottom].bottom) bottom = static_cast<int>(i);
    }
    consider(top, true);
    if (bottom != top) consider(bottom, false);
    return out;
}

bool PageFurniture::Repeats(const Candidate& c, size_t entryIndex) const {
    // The test keeps the unsigned subtraction from wrapping near the window's start.
    size_t from = entryIndex >= kReach ? entryIndex - kReach : 0;
    size_t to = std::min(m_window.size(), entryIndex + kReach + 1);
    for (size_t i = from; i < to; ++i) {
        if (i == entryIndex) continue;
        for (auto& other : m_window[i].candidates)
            if (other.atTop == c.atTop && std::fabs(other.y - c.y) < 3 && other.signature == c.signature) return true;
    }
    return false;
}

void PageFurniture::Push(PageContent page) {
    Entry e;
    // Must run before the page is moved into the entry.
    e.candidates = FindCandidates(page);
    e.page = std::move(page);
    m_window.push_back(std::move(e));
}

std::optional<PageContent> PageFurniture::Pop(bool finished) {
    if (m_next >= m_window.size()) return std::nullopt;
    if (!finished && m_window.size() <= m_next + kReach) return std::nullopt;
    Entry& e = m_window[m_next];
    std::vector<int> drop;
    for (auto& c : e.candidates)
        if (c.pageNumber || Repeats(c, m_next)) drop.push_back(c.lineIndex);
    // Highest index first, so that erasing one line does not shift the other.
    std::sort(drop.rbegin(), drop.rend());
    PageContent page = std::move(e.page);
    for (int i : drop) page.lines.erase(page.lines.begin() + i);
    ++m_next;
    // Up to kReach returned entries stay for Repeats to look back on; their candidates outlive the
    // moved page. m_next drops with each removal to stay on the same entry.
    while (m_next > kReach) {
        m_window.pop_front();
        --m_next;
    }
    return page;
}

}  // namespace pdf2epub
