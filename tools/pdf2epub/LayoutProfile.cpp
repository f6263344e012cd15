// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/LayoutProfile.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace pdf2epub {

namespace {

// A size this much larger than the body text marks a heading.
constexpr double kHeadingRatio = 1.12;
constexpr size_t kMaxHeadingLevels = 6;
// Keep the learnt samples bounded whatever the document.
constexpr size_t kMaxSamples = 200000;

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    size_t k = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

}  // namespace

bool LayoutProfile::SameSize(double a, double b) { return std::fabs(a - b) <= 0.06 * std::max(a, b); }

void LayoutProfile::AddPage(const PageContent& page) {
    const TextLine* prev = nullptr;
    // The lowest line and the one above it: a lone line far below the text (a page
    // number, a footer) must not count as where the text ends.
    if (!page.lines.empty()) {
        const TextLine* lowest = &page.lines.front();
        for (auto& line : page.lines)
            if (line.bottom > lowest->bottom) lowest = &line;
        double above = -1;
        for (auto& line : page.lines)
            if (&line != lowest && line.bottom <= lowest->top + 0.5 * line.size) above = std::max(above, line.bottom);
        m_pageEnds.push_back({lowest->top, lowest->bottom, above});
    }
    for (auto& line : page.lines) {
        long chars = 0;
        for (auto& r : line.runs) chars += static_cast<long>(r.text.size());
        auto it = std::find_if(m_sizes.begin(), m_sizes.end(),
                               [&](const SizeCount& s) { return std::fabs(s.size - line.size) < 0.05; });
        if (it == m_sizes.end())
            m_sizes.push_back({line.size, chars});
        else
            it->chars += chars;
        if (m_lefts.size() < kMaxSamples) {
            m_lefts.push_back(line.x0);
            m_rights.push_back(line.x1);
        }
        // Gaps between consecutive lines of the same size, one below the other.
        if (prev && SameSize(prev->size, line.size) && line.top >= prev->bottom - 0.5 * line.size &&
            m_gaps.size() < kMaxSamples) {
            m_gaps.push_back(line.top - prev->bottom);
            m_pitches.push_back(line.bottom - prev->bottom);
        }
        prev = &line;
    }
}

void LayoutProfile::Finish() {
    long best = -1;
    for (auto& s : m_sizes)
        if (s.chars > best) {
            best = s.chars;
            m_bodySize = s.size;
        }
    if (m_bodySize <= 0) m_bodySize = 10;

    // Headings: sizes clearly above the body size, ranked from the largest down.
    std::vector<double> larger;
    for (auto& s : m_sizes)
        if (s.size > m_bodySize * kHeadingRatio) larger.push_back(s.size);
    std::sort(larger.rbegin(), larger.rend());
    for (double s : larger) {
        if (!m_headingSizes.empty() && SameSize(m_headingSizes.back(), s)) continue;
        if (m_headingSizes.size() < kMaxHeadingLevels) m_headingSizes.push_back(s);
    }

    // Only lines of about body size say where the column and the line gaps are.
    // Lines inside a paragraph sit closest together; where paragraphs are set apart by
    // a gap and many are one line long (dialogue), the median would be the paragraph
    // gap, so take a low percentile.
    m_lineGap = m_gaps.empty() ? 0.2 * m_bodySize : std::max(0.0, Percentile(m_gaps, 0.25));
    m_pitch = m_pitches.empty() ? 1.2 * m_bodySize : Percentile(m_pitches, 0.25);
    // Most pages are full; the last of a chapter is not, so take a high percentile.
    std::vector<double> bottoms;
    for (auto& end : m_pageEnds) {
        bool lone = end.previousBottom >= 0 && end.lowestTop - end.previousBottom > m_lineGap + m_bodySize;
        bottoms.push_back(lone ? end.previousBottom : end.lowestBottom);
    }
    if (!bottoms.empty()) m_textBottom = Percentile(bottoms, 0.9);
    if (!m_lefts.empty()) {
        // The column's left edge is the leftmost position a fair share of lines start at;
        // a stray outlier (a wide image caption, a hanging mark) does not move it.
        std::map<long, long> counts;
        for (double x : m_lefts) ++counts[static_cast<long>(std::floor(x))];
        long need = std::max<long>(2, static_cast<long>(m_lefts.size() / 50));
        for (auto& [x, n] : counts)
            if (n >= need) {
                m_left = static_cast<double>(x);
                break;
            }
        if (m_left < 0) m_left = Percentile(m_lefts, 0.05);
        m_right = Percentile(m_rights, 0.98);
    }
}

double LayoutProfile::ColumnLeft(const PageContent& page) const {
    if (m_left >= 0) return m_left;
    double left = page.width;
    for (auto& l : page.lines) left = std::min(left, l.x0);
    return left;
}

double LayoutProfile::ColumnRight(const PageContent& page) const {
    if (m_right >= 0) return m_right;
    double right = 0;
    for (auto& l : page.lines) right = std::max(right, l.x1);
    return right;
}

double LayoutProfile::LinePitch(double size) const { return m_bodySize > 0 ? m_pitch * size / m_bodySize : m_pitch; }

bool LayoutProfile::IsBodyLike(double size) const { return size <= m_bodySize * kHeadingRatio; }

int LayoutProfile::HeadingLevel(double size) const {
    if (IsBodyLike(size)) return 0;
    // A size never seen in the sample takes the level of the nearest known size,
    // or level 1 when it is larger than all of them.
    int level = 1;
    double bestDistance = 1e9;
    for (size_t i = 0; i < m_headingSizes.size(); ++i) {
        double d = std::fabs(m_headingSizes[i] - size);
        if (d < bestDistance) {
            bestDistance = d;
            level = static_cast<int>(i) + 1;
        }
    }
    if (!m_headingSizes.empty() && size > m_headingSizes.front()) level = 1;
    return level;
}

}  // namespace pdf2epub
