// SPDX-License-Identifier: GPL-3.0-or-later
// Typical measures of a document's body text, learnt from a sample of its pages:
// the body font size, the sizes used by headings (ranked into levels), the text
// column and the normal space between lines of a paragraph.
#pragma once

#include <vector>

#include "tools/pdf2epub/PageModel.h"

namespace pdf2epub {

class LayoutProfile {
public:
    // Feed the lines of a sampled page.
    void AddPage(const PageContent& page);
    // Derive the measures from everything fed so far.
    void Finish();

    double BodySize() const { return m_bodySize; }
    double ColumnLeft(const PageContent& page) const;
    double ColumnRight(const PageContent& page) const;
    double LineGap() const { return m_lineGap; }
    // Where the text of a full page ends, and the distance from one line's bottom to the
    // next in body text of the given size.
    double TextBottom() const { return m_textBottom; }
    double LinePitch(double size) const;

    // 0 for body text, 1.. for headings (1 = largest size).
    int HeadingLevel(double size) const;
    bool IsBodyLike(double size) const;
    static bool SameSize(double a, double b);

private:
    struct SizeCount {
        double size;
        long chars;
    };
    std::vector<SizeCount> m_sizes;
    std::vector<double> m_lefts, m_rights, m_gaps, m_pitches;
    struct PageEnd {
        double lowestTop, lowestBottom, previousBottom;
    };
    std::vector<PageEnd> m_pageEnds;
    double m_textBottom = 1e9;
    double m_pitch = 0;
    double m_bodySize = 0;
    double m_lineGap = 0;
    double m_left = -1, m_right = -1;
    std::vector<double> m_headingSizes;  // descending
};

}  // namespace pdf2epub
