// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/FlowBuilder.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tools/pdf2epub/CjkText.h"
#include "tools/pdf2epub/ListMarker.h"

namespace pdf2epub {

namespace {

constexpr size_t kMaxKnownWords = 300000;
const std::string kSoftHyphen = "\xC2\xAD";
const std::string kHyphen2010 = "\xE2\x80\x90";
const std::string kEmDash = "\xE2\x80\x94";

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsWordChar(gunichar c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';  // ASCII letters; no ASCII mark
    return g_unichar_isalpha(c) || g_unichar_ismark(c);
}

// Whether glib lowers ASCII letters as plain ASCII does. It does not in a Turkic locale
// ("I" becomes a dotless i), where every word goes to glib.
bool AsciiLowersPlainly() {
    gchar* lower = g_utf8_strdown("I", 1);
    const bool plain = lower != nullptr && std::string_view(lower) == "i";
    g_free(lower);
    return plain;
}

// `length` bytes from `p` lowered as g_utf8_strdown lowers them.
std::string LowerWord(const char* p, size_t length) {
    static const bool asciiPlain = AsciiLowersPlainly();
    if (asciiPlain && std::all_of(p, p + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(p, length);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    gchar* lower = g_utf8_strdown(p, static_cast<gssize>(length));
    std::string out(lower);
    g_free(lower);
    return out;
}

// Lower-cased letters at the end of `s` (which must be valid UTF-8).
std::string TrailingWord(const std::string& s) {
    const char* begin = s.c_str();
    const char* p = begin + s.size();
    while (p > begin) {
        const char* q = g_utf8_find_prev_char(begin, p);
        if (!q || !IsWordChar(g_utf8_get_char(q))) break;
        p = q;
    }
    gchar* lower = g_utf8_strdown(p, -1);
    std::string out(lower);
    g_free(lower);
    return out;
}

std::string LeadingWord(const std::string& s) {
    const char* p = s.c_str();
    const char* end = p + s.size();
    const char* q = p;
    while (q < end && IsWordChar(g_utf8_get_char(q))) q = g_utf8_next_char(q);
    gchar* lower = g_utf8_strdown(p, q - p);
    std::string out(lower);
    g_free(lower);
    return out;
}

double ImageWidthPercent(const PlacedImage& image, double columnWidth) {
    if (columnWidth <= 0) return 100;
    double pct = (image.x1 - image.x0) / columnWidth * 100;
    return std::clamp(std::round(pct), 5.0, 100.0);
}

}  // namespace

std::string Block::Text() const {
    std::string s;
    for (auto& r : runs) s += r.text;
    return s;
}

std::string JoinSeparator(std::string& before, const std::string& after,
                          const std::unordered_set<std::string>& knownWords) {
    if (EndsWith(before, kSoftHyphen)) {  // a hyphen that exists only at a line break
        before.resize(before.size() - kSoftHyphen.size());
        return "";
    }
    std::string hyphen = EndsWith(before, "-") ? "-" : EndsWith(before, kHyphen2010) ? kHyphen2010 : "";
    if (!hyphen.empty()) {
        std::string stem = TrailingWord(before.substr(0, before.size() - hyphen.size()));
        gunichar next = after.empty() ? 0 : g_utf8_get_char(after.c_str());
        if (stem.empty() || !g_unichar_islower(next)) return "";  // "1990-" "2000", "Jean-" "Luc"
        // Keep the hyphen unless the document spells the word without it and never with it.
        std::string tail = LeadingWord(after);
        bool joinedKnown = knownWords.count(stem + tail) > 0;
        bool hyphenatedKnown = knownWords.count(stem + "-" + tail) > 0;
        if (joinedKnown && !hyphenatedKnown) before.resize(before.size() - hyphen.size());
        return "";
    }
    if (EndsWith(before, kEmDash) || EndsWith(before, "/")) return "";
    if (EndsWithCjk(before) && StartsWithCjk(after)) return "";  // CJK text has no spaces to break at
    return " ";
}

void FlowBuilder::LearnWords(const std::string& text) {
    if (m_words.size() >= kMaxKnownWords) return;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && !IsWordChar(g_utf8_get_char(p))) p = g_utf8_next_char(p);
        const char* start = p;
        // A word may hold inner hyphens: "well-known".
        while (p < end) {
            gunichar c = g_utf8_get_char(p);
            if (IsWordChar(c)) {
                p = g_utf8_next_char(p);
                continue;
            }
            if (c == '-' && p + 1 < end && IsWordChar(g_utf8_get_char(p + 1))) {
                ++p;
                continue;
            }
            break;
        }
        if (p > start) m_words.insert(LowerWord(start, static_cast<size_t>(p - start)));
    }
}

void FlowBuilder::AddPage(const PageContent& page, bool wordsLearnt) {
    // The page's own words count for its hyphen decisions, so learn them first. A word
    // split at a line end is learnt as two halves, which are never mistaken for the word.
    if (!wordsLearnt)
        for (auto& line : page.lines) LearnWords(line.Text());

    std::vector<const PlacedImage*> images;
    for (auto& im : page.images) images.push_back(&im);
    std::stable_sort(images.begin(), images.end(), [](auto* a, auto* b) { return a->y0 < b->y0; });
    size_t nextImage = 0;
    for (auto& line : page.lines) {
        while (nextImage < images.size() && images[nextImage]->y0 <= line.top) AddImage(*images[nextImage++], page);
        AddLine(line, page);
    }
    while (nextImage < images.size()) AddImage(*images[nextImage++], page);
}

void FlowBuilder::AddImage(const PlacedImage& image, const PageContent& page) {
    if (image.href.empty()) return;
    // An image too tall for its page is drawn again, shifted up, on the next page.
    bool continuation = image.y0 < -1 && m_lastWasImage && image.hash == m_lastImageHash;
    m_lastImageHash = image.hash;
    m_lastWasImage = true;
    if (continuation) return;
    Close();
    bool fullPage = (image.x1 - image.x0) >= 0.6 * page.width || (image.y1 - image.y0) >= 0.6 * page.height;
    if (!m_emittedAny && page.lines.empty() && fullPage) {
        m_sink.Cover(image);
        m_emittedAny = true;
        return;
    }
    Block b;
    b.kind = Block::Kind::Image;
    b.imageHref = image.href;
    b.widthPercent = ImageWidthPercent(image, m_profile.ColumnRight(page) - m_profile.ColumnLeft(page));
    m_sink.Emit(std::move(b));
    m_emittedAny = true;
}

FlowBuilder::Split FlowBuilder::SplitBefore(const TextLine& prev, const TextLine& line, bool samePage,
                                            const PageContent& page) const {
    if (!LayoutProfile::SameSize(prev.size, line.size)) return Split::Paragraph;
    double size = line.size;
    double indent = 0.6 * size;
    // The lines after the first of a list item hang below its text, right of its number.
    bool hangs = m_open->marker.kind != ListMarker::Kind::None && m_listTextX >= 0 &&
                 std::fabs(line.x0 - m_listTextX) < 0.5 * size;
    // A number further left than the line before it begins the next item.
    if (line.x0 < prev.x0 - 0.5 * size && ReadListMarker(line.Text()).kind != ListMarker::Kind::None)
        return Split::Paragraph;
    if (samePage) {
        double gap = line.top - prev.bottom;
        if (gap > m_profile.LineGap() + 0.4 * size || gap < -0.5 * size) return Split::Paragraph;
        // The same from baseline to baseline, for a line whose glyphs stand taller (CJK fonts).
        if (line.bottom - prev.bottom > m_profile.LinePitch(size) + 0.4 * size) return Split::Paragraph;
        if (!hangs && line.x0 > prev.x0 + indent) return Split::Paragraph;  // a first-line indent
    } else {
        if (!hangs && line.x0 > m_profile.ColumnLeft(page) + indent) return Split::Paragraph;
        // A further line of the paragraph would have fitted on the previous page, so
        // something else (a paragraph's end and its margin) pushed the text over.
        if (m_profile.TextBottom() - prev.bottom > 0.95 * m_profile.LinePitch(prev.size)) return Split::Paragraph;
    }
    // Lines wrap only when the next word does not fit: if it would have fitted after
    // the previous line, that line was ended on purpose (a paragraph's end, a line of verse).
    double room = m_profile.ColumnRight(page) - prev.x1;
    return room > line.firstWordWidth + 0.5 * size ? Split::Line : Split::None;
}

void FlowBuilder::AddLine(const TextLine& line, const PageContent& page) {
    int level = m_profile.HeadingLevel(line.size);
    bool samePage = page.index == m_prevPage;
    bool afterText = m_open && !m_lastWasImage;
    Split split = Split::Paragraph;
    if (afterText) {
        if (level > 0 && m_open->kind == Block::Kind::Heading && m_open->level == level && samePage &&
            line.top - m_prevLine.bottom < 1.2 * line.size) {
            split = Split::None;  // a heading set on two lines
        } else if (level == 0 && m_open->kind == Block::Kind::Paragraph) {
            split = SplitBefore(m_prevLine, line, samePage, page);
        }
    }
    if (split == Split::None) {
        AppendLine(line);
    } else {
        // An empty line or two (not a jump across the page) sets off a stanza or a section.
        double gap = line.top - m_prevLine.bottom;
        bool wideGap = afterText && samePage && gap > m_profile.LineGap() + 1.5 * line.size &&
                       gap < m_profile.LineGap() + 4 * line.size;
        if (afterText && split == Split::Line) m_open->lineBreakAfter = true;
        Close();
        m_open = Block{};
        m_open->kind = level > 0 ? Block::Kind::Heading : Block::Kind::Paragraph;
        m_open->level = level;
        m_open->runs = line.runs;
        if (level == 0) {
            m_open->lineBreakBefore = afterText && split == Split::Line;
            m_open->spaceBefore = wideGap;
            // A list item: a number or bullet, set in from the column's edge as lists are.
            ListMarker marker = ReadListMarker(line.Text());
            if (marker.kind != ListMarker::Kind::None && line.x0 > m_profile.ColumnLeft(page) + 0.6 * line.size) {
                m_open->marker = marker;
                m_listTextX = line.secondWordX0;
            }
        }
    }
    m_prevLine = line;
    m_prevLine.runs.clear();
    m_prevPage = page.index;
    m_lastWasImage = false;
}

void FlowBuilder::AppendLine(const TextLine& line) {
    if (line.runs.empty()) return;
    std::string& tail = m_open->runs.back().text;
    std::string separator = JoinSeparator(tail, line.Text(), m_words);
    auto first = line.runs.begin();
    TextRun& last = m_open->runs.back();
    if (first->SameStyle(last)) {
        last.text += separator + first->text;
        ++first;
    } else {
        last.text += separator;
    }
    m_open->runs.insert(m_open->runs.end(), first, line.runs.end());
}

void FlowBuilder::Close() {
    if (!m_open) return;
    m_sink.Emit(std::move(*m_open));
    m_open.reset();
    m_emittedAny = true;
}

void FlowBuilder::Finish() { Close(); }

}  // namespace pdf2epub
