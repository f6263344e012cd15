// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/TreeChapters.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <regex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "stdutil/ChapterNumber.h"
#include "stdutil/Lower.h"
#include "tools/pdf2epub/XmlWriter.h"
#include "stdutil/TextKey.h"

namespace pdf2epub {

using pagerecord::AttributeName;
using pagerecord::PageTree;
using pagerecord::Tag;

namespace {

// Comparable characters of the tree's text looked for at once, and how far ahead of where
// the last stretch matched; after several misses in a row, once much further.
constexpr size_t kChunk = 24;
constexpr size_t kReach = 1024;
constexpr size_t kFarReach = 1 << 16;
constexpr int kMissesBeforeFar = 64;
constexpr size_t kMinChunk = 6;
constexpr size_t kShortReach = 64;
constexpr size_t kAgree = 40;
// Shares of the tree's text and of the PDF's that must match for the tree to be used.
constexpr double kMinTreeMatched = 0.9;
constexpr double kMinPdfMatched = 0.8;
constexpr size_t kImageReach = 400;

// ---- the PDF's text, as one string with its comparable characters ----

struct PdfText {
    std::string utf8;
    std::u32string comparable;
    std::vector<size_t> source;                           // byte offset in utf8 of each comparable character
    std::vector<std::pair<size_t, const Block*>> images;  // comparable position and block
};

PdfText Flatten(const std::vector<Block>& blocks) {
    PdfText pdf;
    std::vector<size_t> sources;
    for (const Block& b : blocks) {
        if (b.kind == Block::Kind::Image) {
            pdf.images.emplace_back(pdf.comparable.size(), &b);
            continue;
        }
        if (!pdf.utf8.empty()) pdf.utf8 += ' ';
        const size_t base = pdf.utf8.size();
        for (const TextRun& r : b.runs) pdf.utf8 += r.text;
        sources.clear();
        pagerecord::AppendComparable(std::string_view(pdf.utf8).substr(base), pdf.comparable, &sources);
        for (size_t s : sources) pdf.source.push_back(static_cast<std::uint32_t>(base + s));
    }
    return pdf;
}

bool IsMark(gunichar c) {
    if (c < 0x80) return false;  // no ASCII character is a mark
    const GUnicodeType t = g_unichar_type(c);
    return t == G_UNICODE_NON_SPACING_MARK || t == G_UNICODE_SPACING_MARK || t == G_UNICODE_ENCLOSING_MARK;
}

// A character the PDF holds where a font had no glyph for the book's.
bool IsStandIn(char32_t c) { return c == 0xFFFD || c == 0x25A1 || (c >= 0xE000 && c <= 0xF8FF); }

// Writes the text of each text node: the PDF's characters where they match the tree's.
class TextSource {
public:
    TextSource(const PdfText& pdf, const std::u32string& tree, const std::vector<std::int32_t>& match)
        : m_pdf(pdf), m_tree(tree), m_match(match) {}

    std::string NodeText(std::string_view text, size_t start) {
        std::string out;
        m_local.clear();
        m_sources.clear();
        pagerecord::AppendComparable(text, m_local, &m_sources);
        size_t ci = 0;
        bool fromTree = false;
        for (const char* p = text.data(); p < text.data() + text.size();) {
            const size_t b = static_cast<size_t>(p - text.data());
            const gunichar c = g_utf8_get_char(p);
            const char* next = g_utf8_next_char(p);
            const std::string_view bytes(p, static_cast<size_t>(next - p));
            p = next;
            const size_t c0 = ci;
            while (ci < m_sources.size() && m_sources[ci] == b) ++ci;
            if (c0 == ci) {
                // White space and format characters as the book has them (no-break and hair
                // spaces, soft hyphens); an accent only after a character taken from the tree.
                if (!IsMark(c) || fromTree) out += bytes;
                continue;
            }
            bool all = true;
            for (size_t t = c0; t < ci; ++t) all = all && Matched(start + t) >= 0;
            if (all) {
                // A letter the PDF draws in another case (small capitals, a transformed case) is
                // the book's letter: the case is the book's, the letter the PDF's.
                if (ci == c0 + 1 && SameLetterOtherCase(static_cast<size_t>(Matched(start + c0)), c)) {
                    SkipPdfChar(static_cast<size_t>(Matched(start + c0)));
                    out += bytes;
                } else {
                    for (size_t t = c0; t < ci; ++t) EmitPdfChar(static_cast<size_t>(Matched(start + t)), out);
                }
                fromTree = false;
                continue;
            }
            bool tree = false;
            for (size_t t = c0; t < ci; ++t) {
                if (Matched(start + t) < 0) tree = Gap(start + t, out) || tree;
            }
            if (tree) out += bytes;
            fromTree = tree;
        }
        return out;
    }

private:
    std::int64_t Matched(size_t r) const { return r < m_match.size() ? m_match[r] : -1; }

    bool SameLetterOtherCase(size_t q, gunichar c) const {
        const gunichar p = g_utf8_get_char(m_pdf.utf8.c_str() + m_pdf.source[q]);
        return p != c && g_unichar_isalpha(c) && g_unichar_tolower(p) == g_unichar_tolower(c);
    }

    void SkipPdfChar(size_t q) {
        std::string ignored;
        EmitPdfChar(q, ignored);
    }

    // The PDF's character `q` with the accents after it, unless written already.
    void EmitPdfChar(size_t q, std::string& out) {
        const size_t from = m_pdf.source[q];
        if (from < m_written) return;
        const char* begin = m_pdf.utf8.data();
        const char* end = begin + m_pdf.utf8.size();
        const char* p = g_utf8_next_char(begin + from);
        while (p < end && IsMark(g_utf8_get_char(p))) p = g_utf8_next_char(p);
        out.append(begin + from, p);
        m_written = static_cast<size_t>(p - begin);
    }

    // An unmatched tree character `r`: true when the tree's character is to be written
    // (the PDF has nothing there but stand-ins). The PDF's own text in the stretch is
    // written once, at the stretch's first character.
    bool Gap(size_t r, std::string& out) {
        if (r < m_gapEnd) return m_gapFromTree;
        // The last match before `r` and the first after it.
        while (m_scan < r) {
            if (m_match[m_scan] >= 0) m_lastPdf = m_match[m_scan];
            ++m_scan;
        }
        if (m_nextMatched <= r) m_nextMatched = r;
        while (m_nextMatched < m_match.size() && m_match[m_nextMatched] < 0) ++m_nextMatched;
        m_gapEnd = m_nextMatched;
        const size_t pdfFrom = static_cast<size_t>(m_lastPdf + 1);
        const size_t pdfTo =
            m_nextMatched < m_match.size() ? static_cast<size_t>(m_match[m_nextMatched]) : m_pdf.comparable.size();
        bool standIns = true;
        for (size_t q = pdfFrom; q < pdfTo && standIns; ++q) standIns = IsStandIn(m_pdf.comparable[q]);
        // The PDF's characters there are the tree's, fewer or in another order (ruby text drawn
        // before its base): the tree's order is the book's.
        m_gapFromTree = standIns || Within(pdfFrom, pdfTo, r, m_gapEnd);
        if (!m_gapFromTree) {
            // The PDF's own text there, as it has it, spaces included.
            for (size_t q = pdfFrom; q < pdfTo; ++q) {
                if (q > pdfFrom) {
                    const size_t from = std::max(m_written, m_pdf.source[q - 1]);
                    if (from < m_pdf.source[q]) {
                        // What lies between two characters of the gap: only its spaces.
                        const std::string_view between(m_pdf.utf8.data() + from, m_pdf.source[q] - from);
                        if (between.find(' ') != std::string_view::npos && m_written <= m_pdf.source[q - 1] + 4)
                            out += ' ';
                    }
                }
                EmitPdfChar(q, out);
            }
        } else {
            for (size_t q = pdfFrom; q < pdfTo; ++q) SkipPdfChar(q);
        }
        return m_gapFromTree;
    }

    // Whether the PDF's characters [pdfFrom, pdfTo) are, as a multiset, among the tree's [treeFrom, treeTo).
    bool Within(size_t pdfFrom, size_t pdfTo, size_t treeFrom, size_t treeTo) const {
        constexpr size_t kMostCompared = 256;
        if (pdfTo <= pdfFrom || treeTo - treeFrom > kMostCompared || pdfTo - pdfFrom > treeTo - treeFrom) return false;
        std::u32string tree(m_tree.substr(treeFrom, treeTo - treeFrom));
        std::u32string pdf(m_pdf.comparable.substr(pdfFrom, pdfTo - pdfFrom));
        std::sort(tree.begin(), tree.end());
        std::sort(pdf.begin(), pdf.end());
        return std::includes(tree.begin(), tree.end(), pdf.begin(), pdf.end());
    }

    const PdfText& m_pdf;
    const std::u32string& m_tree;
    const std::vector<std::int32_t>& m_match;
    std::u32string m_local;
    std::vector<size_t> m_sources;
    size_t m_written = 0;  // bytes of the PDF's text written or passed
    size_t m_scan = 0;
    std::int64_t m_lastPdf = -1;
    size_t m_nextMatched = 0;
    size_t m_gapEnd = 0;
    bool m_gapFromTree = false;
};

// ---- CSS made safe ----

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads CSS text as a style sheet does, each escape the character it stands for ("\\65 " is
// "e", "\\:" is ":"); false where an escape is unfinished (a backslash at the end or before a
// line end), which no plain text holds.
bool Unescaped(std::string_view s, std::string& out) {
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        ++i;
        if (i >= s.size() || s[i] == '\n' || s[i] == '\r' || s[i] == '\f') return false;
        if (!IsHex(s[i])) {
            out += s[i++];  // the character itself (a UTF-8 sequence's other bytes follow as they are)
            continue;
        }
        std::uint32_t c = 0;
        for (int n = 0; n < 6 && i < s.size() && IsHex(s[i]); ++n, ++i)
            c = c * 16 + static_cast<std::uint32_t>(g_ascii_xdigit_value(s[i]));
        if (i < s.size() && IsCssSpace(s[i])) ++i;  // the space that ends a hexadecimal escape
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        char utf8[6];
        out.append(utf8, static_cast<size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), utf8)));
    }
    return true;
}

// Whether a value is plain CSS: no character, escaped or not, that could end the rule or the
// sheet, open an at-rule or hold a control character, and nothing that loads or runs. The
// value is written as the book wrote it; what it says is judged as a reader reads it.
bool PlainCss(std::string_view raw) {
    std::string read;
    if (!Unescaped(raw, read)) return false;
    const std::string_view s = read;
    for (const char c : s) {
        if (c == '\\' || c == '<' || c == '{' || c == '}' || c == '@' || static_cast<unsigned char>(c) < 0x20 ||
            c == 0x7F)
            return false;
    }
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* bad : {"url(", "expression", "javascript", "behavior", "binding", "image(", "image-set"})
        if (lower.find(bad) != std::string::npos) return false;
    return true;
}

std::string Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r\n\f");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\f") - b + 1));
}

std::string StripComments(const std::string& css) {
    std::string out;
    for (size_t i = 0; i < css.size();) {
        if (css.compare(i, 2, "/*") == 0) {
            const size_t end = css.find("*/", i + 2);
            i = end == std::string::npos ? css.size() : end + 2;
            out += ' ';
            continue;
        }
        out += css[i++];
    }
    return out;
}

const std::set<std::string, std::less<>> kUnsafeProperties = {"position", "content", "cursor", "behavior", "top",
                                                              "left",     "right",   "bottom", "z-index"};

std::string SafeDeclarationList(std::string_view block) {
    std::string out;
    size_t from = 0;
    while (from <= block.size()) {
        size_t end = block.find(';', from);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view decl = block.substr(from, end - from);
        from = end + 1;
        const size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = Trim(decl.substr(0, colon));
        const std::string value = Trim(decl.substr(colon + 1));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(),
                                                         [](unsigned char c) { return std::isalnum(c) || c == '-'; });
        // Quotes must pair up, or the value could run into the rest of the sheet.
        const bool quotesOk = std::count(value.begin(), value.end(), '"') % 2 == 0 &&
                              std::count(value.begin(), value.end(), '\'') % 2 == 0 &&
                              (value.find('(') == std::string::npos) == (value.find(')') == std::string::npos);
        if (!nameOk || value.empty() || !quotesOk || !PlainCss(value) || kUnsafeProperties.count(name)) continue;
        if (!out.empty()) out += ' ';
        out += name + ": " + value + ";";
    }
    return out;
}

// Selectors of names, classes, attributes and combinators; an escape stands for one character
// of a name (".\\31 st" is the class "1st") and must be finished.
bool SafeSelector(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            std::string one;
            size_t end = i + 1;
            if (end < s.size() && IsHex(s[end])) {
                for (int n = 0; n < 6 && end < s.size() && IsHex(s[end]); ++n) ++end;
                if (end < s.size() && IsCssSpace(s[end])) ++end;
            } else if (end < s.size()) {
                end += 1;
            }
            if (!Unescaped(s.substr(i, end - i), one) || one.empty() || static_cast<unsigned char>(one[0]) < 0x20 ||
                one[0] == 0x7F)
                return false;
            i = end;
            continue;
        }
        if (!(std::isalnum(c) || std::strchr(" .#:,>+~*_-[]=\"'()|^$\n\t", c) != nullptr || c >= 0x80)) return false;
        ++i;
    }
    return true;
}

}  // namespace

std::string SafeDeclarations(const std::string& declarations) { return SafeDeclarationList(declarations); }

std::string SafeStyleSheet(const std::string& input) {
    const std::string css = StripComments(input);
    std::string out;
    // Rules at the top level; @media keeps its inner rules, any other at-rule goes whole.
    std::vector<std::string> media;  // open @media preludes
    size_t i = 0;
    int skipDepth = 0;
    while (i < css.size()) {
        const size_t open = css.find_first_of("{};", i);
        if (open == std::string::npos) break;
        const std::string prelude = Trim(std::string_view(css).substr(i, open - i));
        i = open + 1;
        if (skipDepth > 0) {
            if (css[open] == '{') ++skipDepth;
            if (css[open] == '}') --skipDepth;
            continue;
        }
        if (css[open] == ';') continue;  // a statement: @import, @charset, @namespace
        if (css[open] == '}') {
            if (!media.empty()) {
                out += "}\n";
                media.pop_back();
            }
            continue;
        }
        if (!prelude.empty() && prelude[0] == '@') {
            if (prelude.rfind("@media", 0) == 0 && media.empty() && SafeSelector(prelude.substr(6))) {
                out += prelude + " {\n";
                media.push_back(prelude);
            } else {
                skipDepth = 1;
            }
            continue;
        }
        const size_t close = css.find('}', i);
        const size_t nested = css.find('{', i);
        if (close == std::string::npos || (nested != std::string::npos && nested < close)) {
            skipDepth = 1;  // not a plain rule
            continue;
        }
        const std::string declarations = SafeDeclarationList(std::string_view(css).substr(i, close - i));
        i = close + 1;
        if (SafeSelector(prelude) && !declarations.empty()) out += prelude + " { " + declarations + " }\n";
    }
    while (!media.empty()) {
        out += "}\n";
        media.pop_back();
    }
    return out;
}

void FlowRecorder::Replay(BlockSink& next) {
    for (const PlacedImage& cover : m_covers) next.Cover(cover);
    for (Block& b : m_blocks) next.Emit(std::move(b));
    m_blocks.clear();
    m_covers.clear();
}

std::vector<std::int32_t> MatchTexts(const std::u32string& tree, const std::u32string& pdf) {
    std::vector<std::int32_t> match(tree.size(), -1);
    // Work beyond this many character comparisons ends the matching: what is left stays
    // unmatched. Enough for a stretch the PDF lacks on every page of a book (a line the page
    // furniture took), bounded so that hostile texts cost time in proportion to their length.
    size_t budget = 512 * (tree.size() + pdf.size()) + (1u << 20);
    size_t i = 0, j = 0;
    size_t lastTree = 0, lastPdf = 0;  // one past the last match
    int misses = 0;
    const std::u32string_view all(pdf);
    size_t chunk = kChunk;
    while (i < tree.size()) {
        const size_t k = std::min(chunk, tree.size() - i);
        const std::u32string_view key = std::u32string_view(tree).substr(i, k);
        // A shorter key is found by chance more easily: it is looked for only close by.
        const size_t reach = chunk < kChunk                                 ? kShortReach
                             : misses > 0 && misses % kMissesBeforeFar == 0 ? kFarReach
                                                                            : kReach;
        const std::u32string_view window = all.substr(std::min(j, all.size()), reach + k);
        if (budget <= window.size() + 1) break;
        size_t at = window.find(key);
        if (at != std::u32string_view::npos) {
            // A key found by chance (text that repeats but for a number) ends soon: it counts
            // only where the two go on agreeing well past a key's length (or to the end of either).
            size_t agree = 0;
            const size_t q = j + at;
            while (agree < kAgree && i + agree < tree.size() && q + agree < pdf.size() &&
                   tree[i + agree] == pdf[q + agree])
                ++agree;
            if (agree < kAgree && i + agree < tree.size() && q + agree < pdf.size()) at = std::u32string_view::npos;
        }
        // Work done: the characters passed over, each compared with a few of the key's.
        budget -= (at == std::u32string_view::npos ? window.size() : at + k) * std::min<size_t>(k, 4) / 4 + 1;
        if (at == std::u32string_view::npos) {
            // Text one side lacks breaks the key: the halves are tried, down to a few characters.
            if (chunk > kMinChunk) {
                chunk /= 2;
                continue;
            }
            i += k;
            ++misses;
            chunk = kChunk;
            continue;
        }
        misses = 0;
        chunk = kChunk;
        size_t q = j + at;
        // The stretch skipped before: on from where the last match ended, and back from here,
        // as far as the two agree.
        while (lastTree < i && lastPdf < q && tree[lastTree] == pdf[lastPdf])
            match[lastTree++] = static_cast<std::int32_t>(lastPdf++);
        while (i > lastTree && q > lastPdf && tree[i - 1] == pdf[q - 1]) {
            --i;
            --q;
        }
        while (i < tree.size() && q < pdf.size() && tree[i] == pdf[q]) match[i++] = static_cast<std::int32_t>(q++);
        lastTree = i;
        lastPdf = j = q;
    }
    return match;
}

namespace {

// ---- writing the tree ----

enum class Ctx { Flow, Phrasing, List, Table, Section, Row, Dl };

bool IsHeading(Tag t) {
    return t == Tag::H1 || t == Tag::H2 || t == Tag::H3 || t == Tag::H4 || t == Tag::H5 || t == Tag::H6;
}

bool IsFlowOnly(Tag t) {
    switch (t) {
    case Tag::Address:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Blockquote:
    case Tag::Center:
    case Tag::Dd:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Dt:
    case Tag::Figcaption:
    case Tag::Figure:
    case Tag::Footer:
    case Tag::Header:
    case Tag::Hr:
    case Tag::Li:
    case Tag::Nav:
    case Tag::Ol:
    case Tag::P:
    case Tag::Pre:
    case Tag::Section:
    case Tag::Table:
    case Tag::Tbody:
    case Tag::Td:
    case Tag::Tfoot:
    case Tag::Th:
    case Tag::Thead:
    case Tag::Tr:
    case Tag::Ul:
    case Tag::Caption:
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6: return true;
    default: return false;
    }
}

// Whether an element of context `ctx` takes `t` as a child of its own structure.
bool Takes(Ctx ctx, Tag t) {
    switch (ctx) {
    case Ctx::List: return t == Tag::Li;
    case Ctx::Table: return t == Tag::Tr || t == Tag::Tbody || t == Tag::Thead || t == Tag::Tfoot;
    case Ctx::Section: return t == Tag::Tr;
    case Ctx::Row: return t == Tag::Td || t == Tag::Th;
    case Ctx::Dl: return t == Tag::Dt || t == Tag::Dd || t == Tag::Div;
    default: return false;
    }
}

bool Structured(Ctx c) {
    return c == Ctx::List || c == Ctx::Table || c == Ctx::Section || c == Ctx::Row || c == Ctx::Dl;
}

// Elements a chapter may end inside: the book's sections. Anything else (a table, a list, a
// paragraph, a note) is never cut.
bool Container(Tag t) {
    return t == Tag::Body || t == Tag::Div || t == Tag::Section || t == Tag::Article || t == Tag::Center ||
           t == Tag::Header || t == Tag::Footer;
}

bool HasToken(std::string_view list, std::string_view token) {
    size_t from = 0;
    while (from < list.size()) {
        size_t end = list.find_first_of(" \t\n", from);
        if (end == std::string_view::npos) end = list.size();
        if (list.substr(from, end - from) == token) return true;
        from = end + 1;
    }
    return false;
}

bool IsNote(const PageTree& tree, const PageTree::Node& n) {
    if (n.tag == Tag::Aside) return true;
    const std::string_view cls = tree.Get(n, AttributeName::Class);
    for (const char* t : {"note", "footnote", "endnote", "sidenote"})
        if (HasToken(cls, t)) return true;
    return false;
}

// Whether declarations break the page before (or after) their element: a
// "page-break-before" or "break-before" of always, page, left or right.
bool Breaks(std::string_view declarations, std::string_view side) {
    const std::string d = Lower(declarations);
    for (const std::string& name : {"page-break-" + std::string(side), "break-" + std::string(side)}) {
        for (size_t at = d.find(name); at != std::string::npos; at = d.find(name, at + 1)) {
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(d[at - 1])) || d[at - 1] == '-')) continue;
            size_t i = at + name.size();
            while (i < d.size() && std::isspace(static_cast<unsigned char>(d[i]))) ++i;
            if (i >= d.size() || d[i] != ':') continue;
            ++i;
            while (i < d.size() && std::isspace(static_cast<unsigned char>(d[i]))) ++i;
            for (const char* value : {"always", "page", "left", "right"})
                if (d.compare(i, std::strlen(value), value) == 0) return true;
        }
    }
    return false;
}
bool BreakBefore(std::string_view declarations) { return Breaks(declarations, "before"); }
bool BreakAfter(std::string_view declarations) { return Breaks(declarations, "after"); }

// The rules the page gives the divisions that mark the book's page breaks and the cover's
// page; they stand in the renderer's sheet, not in the book's.
constexpr const char* kPageMarkBreaks =
    "div.newpage { page-break-before: always; }\ndiv.cover { page-break-after: always; }\n";

// Simple selectors of the style sheet ("p", ".c", "div.c") whose rules break the page.
struct BreakRules {
    struct Rule {
        std::string tag, cls;
        bool before;
    };
    std::vector<Rule> rules;

    explicit BreakRules(const std::string& css) {
        size_t i = 0;
        while (i < css.size()) {
            const size_t open = css.find('{', i);
            const size_t close = open == std::string::npos ? open : css.find('}', open);
            if (close == std::string::npos) break;
            const std::string_view body = std::string_view(css).substr(open + 1, close - open - 1);
            const bool before = BreakBefore(body), after = BreakAfter(body);
            if (before || after) {
                std::string_view selectors = std::string_view(css).substr(i, open - i);
                if (const size_t brace = selectors.rfind('{'); brace != std::string_view::npos)
                    selectors.remove_prefix(brace + 1);  // inside @media
                size_t from = 0;
                while (from <= selectors.size()) {
                    size_t comma = selectors.find(',', from);
                    if (comma == std::string_view::npos) comma = selectors.size();
                    const std::string one = Trim(selectors.substr(from, comma - from));
                    from = comma + 1;
                    static const std::regex simple("^([a-z0-9]*)(\\.([A-Za-z0-9_-]+))?$");
                    std::smatch m;
                    if (!one.empty() && std::regex_match(one, m, simple))
                        rules.push_back({m[1].str(), m[3].str(), before});
                }
            }
            i = close + 1;
        }
    }
    // -1: breaks before, 1: after, 0: neither.
    int Of(const PageTree& tree, const PageTree::Node& n) const {
        const std::string_view style = tree.Get(n, AttributeName::Style);
        if (BreakBefore(style)) return -1;
        if (BreakAfter(style)) return 1;
        const std::string_view cls = tree.Get(n, AttributeName::Class);
        const std::string_view tag = pagerecord::TagName(n.tag);
        for (const Rule& r : rules) {
            if ((r.tag.empty() || r.tag == tag) && (r.cls.empty() || HasToken(cls, r.cls)) &&
                !(r.tag.empty() && r.cls.empty()))
                return r.before ? -1 : 1;
        }
        return 0;
    }
};

// A language tag: letters, then groups of letters and digits after hyphens.
bool ValidLanguage(std::string_view s) {
    if (s.empty() || s.size() > 35) return false;
    size_t group = 0;
    bool firstGroup = true;
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '-') {
            if (group == 0) return false;
            group = 0;
            firstGroup = false;
            continue;
        }
        if (!(std::isalpha(c) || (!firstGroup && std::isdigit(c))) || ++group > 8) return false;
    }
    return group > 0 && std::isalpha(static_cast<unsigned char>(s[0]));
}

std::string SafeClass(std::string_view s) {
    std::string out;
    size_t from = 0;
    while (from < s.size()) {
        size_t end = s.find_first_of(" \t\n\r\f", from);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view t = s.substr(from, end - from);
        from = end + 1;
        if (t.empty() ||
            !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }))
            continue;
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

// A number of 1 to 1000 (spans), or any small integer (list numbers); "" otherwise.
std::string SafeCount(std::string_view s, bool signedValue) {
    const std::string t = Trim(s);
    const size_t digits = t.size() - (signedValue && !t.empty() && t[0] == '-' ? 1 : 0);
    if (digits == 0 || digits > 9 ||
        !std::all_of(t.end() - static_cast<long>(digits), t.end(), [](unsigned char c) { return std::isdigit(c); }))
        return {};
    const long value = std::stol(t);
    if (!signedValue && (value < 1 || value > 1000)) return {};
    return std::to_string(value);
}

bool ExternalLink(std::string_view href) {
    const std::string h = Lower(href.substr(0, 8));
    return (h.rfind("http://", 0) == 0 || h.rfind("https://", 0) == 0 || h.rfind("mailto:", 0) == 0) &&
           href.find_first_of(" \t\n\r<>\"") == std::string_view::npos;
}

// An XML name for an element id: the book's where it is one, else made of it.
std::string IdFrom(std::string_view raw) {
    std::string out;
    for (const unsigned char c : raw) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.')
            out += static_cast<char>(c);
        else
            out += '_';
    }
    if (out.empty() || !(std::isalpha(static_cast<unsigned char>(out[0])) || out[0] == '_')) out = "id_" + out;
    return out.substr(0, 200);
}

struct Writer {
    Writer(const PageTree& t, const pagerecord::PageWalk& w, const BreakRules& b) : tree(t), walk(w), breaks(b) {}
    const PageTree& tree;
    const pagerecord::PageWalk& walk;
    const BreakRules& breaks;
    TextSource* text = nullptr;
    // Planning: the file of each node that begins a chapter, ids, pictures, contents.
    std::vector<std::uint32_t> starts;                   // nodes before which a new file begins
    std::unordered_map<std::string, std::string> idMap;  // the book's id -> id written
    std::unordered_map<std::string, size_t> idFile;      // id written -> file index
    std::vector<std::string> nodeIds;                    // id written for each element, "" for none
    std::vector<std::string> imageHref;                  // per node: the picture's file, "" for none
    std::vector<std::string> fileNames;
    std::vector<TocEntry> toc;

    // Writing.
    struct Open {
        std::string name;
        Ctx ctx;
        bool implicit;
        std::uint32_t node;
        bool inLink;
        bool hasChild;
    };
    std::vector<Open> stack;
    std::unique_ptr<XmlWriter> out;
    std::string dir, title, language;
    std::vector<ContentFile>* files = nullptr;
    size_t fileIndex = 0;
    std::string error;
    std::uint32_t joining = PageTree::kNone;  // an element whose predecessor was left open for it

    bool HasAncestor(std::uint32_t n, bool (*test)(Tag)) const {
        for (std::uint32_t a = tree.nodes[n].parent; a != PageTree::kNone && a != 0; a = tree.nodes[a].parent)
            if (test(tree.nodes[a].tag)) return true;
        return false;
    }
    bool LinkWorks(const PageTree::Node& a) const {
        const std::string_view href = tree.Get(a, AttributeName::Href);
        if (href.size() > 1 && href[0] == '#') return idMap.count(std::string(href.substr(1))) > 0;
        return ExternalLink(href);
    }
    bool InPre(std::uint32_t n) const {
        return HasAncestor(n, [](Tag t) { return t == Tag::Pre; });
    }
    bool NoteAncestor(std::uint32_t n) const {
        for (std::uint32_t a = tree.nodes[n].parent; a != PageTree::kNone && a != 0; a = tree.nodes[a].parent)
            if (!Container(tree.nodes[a].tag) || IsNote(tree, tree.nodes[a])) return true;
        return false;
    }
};

// The contents title of a heading: its text without note references (raised text and
// links that are only a number or a mark).
void HeadingTitle(const Writer& w, std::uint32_t n, std::string& out) {
    for (std::uint32_t c = w.tree.nodes[n].firstChild; c != PageTree::kNone; c = w.tree.nodes[c].next) {
        const PageTree::Node& node = w.tree.nodes[c];
        if (node.isText) {
            out += w.tree.Text(node);
            continue;
        }
        if (node.tag == Tag::Sup || node.tag == Tag::Rt || node.tag == Tag::Rp) continue;
        if (node.tag == Tag::A) {
            std::string inner;
            HeadingTitle(w, c, inner);
            const bool mark = std::none_of(inner.begin(), inner.end(),
                                           [](unsigned char ch) { return std::isalpha(ch) || ch >= 0x80; });
            if (mark && w.tree.Get(node, AttributeName::Href).substr(0, 1) == "#") continue;
            out += inner;
            continue;
        }
        if (node.tag == Tag::Br) out += ' ';
        HeadingTitle(w, c, out);
    }
}

std::string CleanTitle(const std::string& s) { return FoldSpaces(s); }

// Plans the chapters: where each file begins, the ids and the file of each, the pictures.
void Plan(Writer& w, const PdfText& pdf, const std::vector<std::int32_t>& match, const std::string& coverHref,
          size_t maxBytes) {
    const size_t count = w.tree.nodes.size();
    w.nodeIds.assign(count, {});
    w.imageHref.assign(count, {});
    bool anyBreak = false;
    for (std::uint32_t n = 1; n < count && !anyBreak; ++n)
        anyBreak = !w.tree.nodes[n].isText && w.breaks.Of(w.tree, w.tree.nodes[n]) != 0;
    size_t file = 0, bytes = 0;
    bool body = false;  // the file holds text or a picture
    bool breakDue = false;
    size_t nextImage = 0;
    size_t headingCount = 0;
    bool headingLast = false;
    std::unordered_set<std::string> used;
    std::int64_t lastPdf = 0;
    bool coverSeen = coverHref.empty();
    for (std::uint32_t n = 1; n < count; ++n) {
        const PageTree::Node& node = w.tree.nodes[n];
        if (node.isText) {
            bytes += node.length;
            if (w.walk.end[n] > w.walk.start[n] && !w.HasAncestor(n, IsHeading)) {  // text of the body
                body = true;
                headingLast = false;
            }
            continue;
        }
        const int brk = w.breaks.Of(w.tree, node);
        if (brk < 0) breakDue = true;
        const bool chapterHeading = !anyBreak && (node.tag == Tag::H1 || node.tag == Tag::H2) && !headingLast;
        if (body && (breakDue || bytes >= maxBytes || chapterHeading) && !w.NoteAncestor(n)) {
            w.starts.push_back(n);
            ++file;
            bytes = 0;
            body = false;
            breakDue = false;
        }
        if (brk > 0) breakDue = true;
        bytes += 40;
        // Ids: XML names, each once.
        std::string_view raw = w.tree.Get(node, AttributeName::Id);
        std::string id;
        if (!raw.empty() && !w.idMap.count(std::string(raw))) {
            id = IdFrom(raw);
            while (used.count(id)) id += "_";
            w.idMap.emplace(std::string(raw), id);
        }
        if (IsHeading(node.tag)) {
            if (id.empty()) {
                do id = "h" + std::to_string(++headingCount);
                while (used.count(id));
            }
            std::string titleText;
            HeadingTitle(w, n, titleText);
            titleText = CleanTitle(titleText);
            const int level = node.tag == Tag::H1   ? 1
                              : node.tag == Tag::H2 ? 2
                              : node.tag == Tag::H3 ? 3
                              : node.tag == Tag::H4 ? 4
                              : node.tag == Tag::H5 ? 5
                                                    : 6;
            const std::string number =
                headingLast && !w.toc.empty() && w.toc.back().level < level ? ChapterNumber(w.toc.back().title) : "";
            if (!number.empty())
                w.toc.back().title = number + ": " + titleText;
            else if (!titleText.empty())
                w.toc.push_back(TocEntry{level, titleText, std::to_string(file) + "#" + id});
            headingLast = true;
        }
        if (!id.empty()) {
            used.insert(id);
            w.nodeIds[n] = id;
            w.idFile[id] = file;
        }
        if (node.tag == Tag::Img && !coverSeen) {
            // The book's first picture, before any text, is its cover: on a page of its own.
            coverSeen = true;
            if (w.walk.start[n] < 64) continue;
        }
        if (node.tag == Tag::Img) {
            // The picture the renderer drew where the tree has this one: the next one near
            // where the text before it matched.
            const size_t r = std::min<size_t>(w.walk.start[n], match.size());
            for (size_t back = r; back > 0 && back + 64 > r; --back) {
                if (match[back - 1] >= 0) {
                    lastPdf = match[back - 1] + 1;
                    break;
                }
            }
            while (nextImage < pdf.images.size() &&
                   static_cast<std::int64_t>(pdf.images[nextImage].first) + static_cast<std::int64_t>(kImageReach) <
                       lastPdf)
                ++nextImage;
            if (nextImage < pdf.images.size() && static_cast<std::int64_t>(pdf.images[nextImage].first) <=
                                                     lastPdf + static_cast<std::int64_t>(kImageReach)) {
                w.imageHref[n] = pdf.images[nextImage].second->imageHref;
                ++nextImage;
                body = true;
            }
        }
    }
    w.fileNames.resize(file + 1);
    for (size_t f = 0; f <= file; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "ch%04zu", f + 1);
        w.fileNames[f] = name;
    }
    for (TocEntry& e : w.toc) {
        const size_t hash = e.href.find('#');
        e.href = "text/" + w.fileNames[std::stoul(e.href.substr(0, hash))] + ".xhtml" + e.href.substr(hash);
    }
}

void StartFile(Writer& w) {
    ContentFile f;
    f.id = w.fileNames[w.fileIndex];
    f.href = "text/" + f.id + ".xhtml";
    f.filePath = w.dir + "/" + f.id + ".xhtml";
    w.out = std::make_unique<XmlWriter>(f.filePath);
    XmlWriter& x = *w.out;
    WriteXhtmlHead(x, w.title, w.language, {"../style.css", "../book.css"});
    x.StartElement("body");
    w.files->push_back(std::move(f));
}

bool EndFile(Writer& w) {
    if (!w.out) return true;
    XmlWriter& x = *w.out;
    while (x.Depth() > 0) x.EndElement();
    std::string reason;
    const bool ok = x.Finish(reason);
    if (!ok && w.error.empty()) w.error = reason;
    w.out.reset();
    return ok;
}

void WriteAttributes(Writer& w, std::uint32_t n, const std::string& name, bool withId, Ctx parent) {
    const PageTree::Node& node = w.tree.nodes[n];
    XmlWriter& x = *w.out;
    if (withId && !w.nodeIds[n].empty()) x.Attribute("id", w.nodeIds[n]);
    if (const std::string cls = SafeClass(w.tree.Get(node, AttributeName::Class)); !cls.empty())
        x.Attribute("class", cls);
    if (const std::string_view lang = w.tree.Get(node, AttributeName::Lang); !lang.empty() && ValidLanguage(lang)) {
        x.Attribute("lang", std::string(lang));
        x.Attribute("xml:lang", std::string(lang));
    }
    if (const std::string_view t = w.tree.Get(node, AttributeName::Title); !t.empty())
        x.Attribute("title", std::string(t));
    std::string style = SafeDeclarations(std::string(w.tree.Get(node, AttributeName::Style)));
    const char* extra = node.tag == Tag::Center ? "text-align: center;"
                        : node.tag == Tag::Big  ? "font-size: larger;"
                        : node.tag == Tag::Tt   ? "font-family: monospace;"
                                                : nullptr;
    if (extra) style = style.empty() ? extra : style + " " + extra;
    if (!style.empty()) x.Attribute("style", style);
    if (name == "a") {
        const std::string_view href = w.tree.Get(node, AttributeName::Href);
        if (href.size() > 1 && href[0] == '#') {
            const auto id = w.idMap.find(std::string(href.substr(1)));
            if (id != w.idMap.end()) {
                const size_t file = w.idFile[id->second];
                x.Attribute("href", (file == w.fileIndex ? "" : w.fileNames[file] + ".xhtml") + "#" + id->second);
            }
        } else if (ExternalLink(href)) {
            x.Attribute("href", std::string(href));
        }
    }
    if (name == "td" || name == "th") {
        if (const std::string c = SafeCount(w.tree.Get(node, AttributeName::Colspan), false); !c.empty())
            x.Attribute("colspan", c);
        if (const std::string c = SafeCount(w.tree.Get(node, AttributeName::Rowspan), false); !c.empty())
            x.Attribute("rowspan", c);
    }
    if (name == "ol")
        if (const std::string c = SafeCount(w.tree.Get(node, AttributeName::Start), true); !c.empty())
            x.Attribute("start", c);
    if (name == "li" && w.stack.back().name == "ol" && parent == Ctx::List)
        if (const std::string c = SafeCount(w.tree.Get(node, AttributeName::Value), true); !c.empty())
            x.Attribute("value", c);
}

void OpenImplicit(Writer& w, const char* name, Ctx ctx) {
    w.out->StartElement(name);
    w.stack.push_back({name, ctx, true, PageTree::kNone, w.stack.back().inLink, false});
}

// Makes room for a child `t` (Tag::Count for text): closes implicit elements that cannot
// hold it and opens those a structured parent needs around it.
void Prepare(Writer& w, Tag t) {
    // Implicit elements go when an element below them takes the child itself.
    for (size_t j = w.stack.size(); j-- > 0;) {
        if (Takes(w.stack[j].ctx, t)) {
            bool implicitAbove = true;
            for (size_t k = j + 1; k < w.stack.size(); ++k) implicitAbove = implicitAbove && w.stack[k].implicit;
            if (implicitAbove) {
                while (w.stack.size() > j + 1) {
                    w.out->EndElement();
                    w.stack.pop_back();
                }
            }
            break;
        }
        if (!w.stack[j].implicit) break;
    }
    const Ctx ctx = w.stack.back().ctx;
    if (!Structured(ctx) || Takes(ctx, t)) return;
    switch (ctx) {
    case Ctx::List: OpenImplicit(w, "li", Ctx::Flow); break;
    case Ctx::Dl: OpenImplicit(w, "dd", Ctx::Flow); break;
    case Ctx::Row: OpenImplicit(w, "td", Ctx::Flow); break;
    case Ctx::Table:
    case Ctx::Section:
        OpenImplicit(w, "tr", Ctx::Row);
        if (t != Tag::Td && t != Tag::Th) OpenImplicit(w, "td", Ctx::Flow);
        break;
    default: break;
    }
}

void WriteNode(Writer& w, std::uint32_t n);

void SplitHere(Writer& w) {
    // Close every element open, start the next file and open the same sections again.
    std::vector<Writer::Open> reopen = w.stack;
    EndFile(w);
    ++w.fileIndex;
    StartFile(w);
    w.stack.resize(1);
    for (size_t k = 1; k < reopen.size(); ++k) {
        w.out->StartElement(reopen[k].name);
        if (reopen[k].node != PageTree::kNone)
            WriteAttributes(w, reopen[k].node, reopen[k].name, false, reopen[k - 1].ctx);
        w.stack.push_back(reopen[k]);
    }
}

// Whether inline element `n` and the element right after it are one run of one style split in
// two (<b>A</b><b>LICE</b>): the same tag and attributes, no id, nothing between them.
bool JoinsNext(const Writer& w, std::uint32_t n) {
    static constexpr Tag kJoinable[] = {Tag::B,   Tag::I,      Tag::Em,   Tag::Strong, Tag::Span, Tag::Small,
                                        Tag::Sup, Tag::Sub,    Tag::U,    Tag::S,      Tag::Font, Tag::Big,
                                        Tag::Tt,  Tag::Strike, Tag::Code, Tag::Mark};
    const PageTree::Node& a = w.tree.nodes[n];
    if (a.next == PageTree::kNone ||
        std::find(std::begin(kJoinable), std::end(kJoinable), a.tag) == std::end(kJoinable))
        return false;
    const PageTree::Node& b = w.tree.nodes[a.next];
    if (b.isText || b.tag != a.tag || w.tree.Has(a, AttributeName::Id) || w.tree.Has(b, AttributeName::Id))
        return false;
    if (w.fileIndex < w.starts.size() && w.starts[w.fileIndex] == a.next) return false;
    for (const AttributeName name :
         {AttributeName::Class, AttributeName::Style, AttributeName::Lang, AttributeName::Title})
        if (w.tree.Get(a, name) != w.tree.Get(b, name) || w.tree.Has(a, name) != w.tree.Has(b, name)) return false;
    return true;
}

void WriteElement(Writer& w, std::uint32_t n) {
    const PageTree::Node& node = w.tree.nodes[n];
    const Tag t = node.tag;
    if (w.joining == n) {
        // The element before this one was left open for it: its content goes on in it.
        w.joining = PageTree::kNone;
        const size_t depth = w.stack.size();
        for (std::uint32_t c = node.firstChild; c != PageTree::kNone; c = w.tree.nodes[c].next) WriteNode(w, c);
        while (w.stack.size() > depth) {
            w.out->EndElement();
            w.stack.pop_back();
        }
        if (w.stack.size() == depth && JoinsNext(w, n)) {
            w.joining = node.next;
            return;
        }
        if (w.stack.size() == depth) {
            w.out->EndElement();
            w.stack.pop_back();
        }
        return;
    }
    if (t == Tag::Col || t == Tag::Colgroup) return;
    if (t == Tag::Img && w.imageHref[n].empty()) return;  // no picture drawn for it
    Prepare(w, t);
    const Writer::Open& parent = w.stack.back();
    const Ctx pctx = parent.ctx;
    const bool phrasing = pctx == Ctx::Phrasing;
    if (phrasing && t == Tag::Hr) return;
    std::string name(pagerecord::TagName(t));
    Ctx ctx = Ctx::Flow;
    switch (t) {
    case Tag::Center:
    case Tag::Address:
    case Tag::Header:
    case Tag::Footer: name = "div"; break;
    case Tag::Font:
    case Tag::Big:
    case Tag::Tt:
    case Tag::Time:
    case Tag::Bdo: name = "span"; break;
    case Tag::Strike: name = "s"; break;
    default: break;
    }
    if (phrasing && IsFlowOnly(t)) name = "span";
    if (!phrasing) {
        const bool inTableParts = pctx == Ctx::Table || pctx == Ctx::Section || pctx == Ctx::Row;
        if ((t == Tag::Li && pctx != Ctx::List) || ((t == Tag::Dt || t == Tag::Dd) && pctx != Ctx::Dl) ||
            ((t == Tag::Tr || t == Tag::Td || t == Tag::Th || t == Tag::Tbody || t == Tag::Thead || t == Tag::Tfoot) &&
             !inTableParts) ||
            (t == Tag::Caption && !(pctx == Ctx::Table && !parent.hasChild)) ||
            (t == Tag::Figcaption && w.tree.nodes[node.parent].tag != Tag::Figure))
            name = "div";
    }
    if ((t == Tag::Rt || t == Tag::Rp) && parent.name != "ruby") name = "span";
    if (t == Tag::A && parent.inLink) name = "span";
    if (t == Tag::A && !w.LinkWorks(node) && !w.tree.Has(node, AttributeName::Id) &&
        !w.tree.Has(node, AttributeName::Class)) {
        // A link to nowhere (a target the page lacks, a scheme not kept) is only its text.
        for (std::uint32_t c = node.firstChild; c != PageTree::kNone; c = w.tree.nodes[c].next) WriteNode(w, c);
        return;
    }
    if (name == "ul" || name == "ol")
        ctx = Ctx::List;
    else if (name == "table")
        ctx = Ctx::Table;
    else if (name == "tbody" || name == "thead" || name == "tfoot")
        ctx = Ctx::Section;
    else if (name == "tr")
        ctx = Ctx::Row;
    else if (name == "dl")
        ctx = Ctx::Dl;
    else if (name == "a" || name == "ins" || name == "del")
        ctx = phrasing ? Ctx::Phrasing : Ctx::Flow;
    else if (name == "div" || name == "li" || name == "td" || name == "th" || name == "blockquote" ||
             name == "section" || name == "article" || name == "aside" || name == "nav" || name == "dd" ||
             name == "dt" || name == "caption" || name == "figure" || name == "figcaption")
        ctx = Ctx::Flow;
    else
        ctx = Ctx::Phrasing;
    w.stack.back().hasChild = true;
    XmlWriter& x = *w.out;
    x.StartElement(name);
    WriteAttributes(w, n, name, true, pctx);
    if (t == Tag::Img) {
        x.Attribute("src", "../" + w.imageHref[n]);
        x.Attribute("alt", std::string(w.tree.Get(node, AttributeName::Alt)));
        x.EndElement();
        return;
    }
    if (pagerecord::IsVoid(t)) {
        x.EndElement();
        return;
    }
    w.stack.push_back({name, ctx, false, n, parent.inLink || name == "a", false});
    const size_t depth = w.stack.size();
    for (std::uint32_t c = node.firstChild; c != PageTree::kNone; c = w.tree.nodes[c].next) WriteNode(w, c);
    // Implicit elements opened inside close with it (a split inside starts a new writer).
    while (w.stack.size() > depth) {
        w.out->EndElement();
        w.stack.pop_back();
    }
    if (w.stack.size() == depth && ctx == Ctx::Phrasing && JoinsNext(w, n)) {
        w.joining = node.next;
        return;
    }
    if (w.stack.size() == depth) {
        w.out->EndElement();
        w.stack.pop_back();
    }
    // Line ends between blocks only, where white space does not count.
    if (IsFlowOnly(t) && name != "span" && w.stack.back().ctx != Ctx::Phrasing) w.out->Newline();
}

void WriteNode(Writer& w, std::uint32_t n) {
    const PageTree::Node& node = w.tree.nodes[n];
    if (node.isText) {
        const std::string text = w.text->NodeText(w.tree.Text(node), w.walk.start[n]);
        const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (text.empty() || (blank && Structured(w.stack.back().ctx))) return;
        Prepare(w, Tag::Count);
        w.stack.back().hasChild = true;
        if (w.InPre(n))
            w.out->PreformattedText(text);
        else
            w.out->Text(text);
        return;
    }
    if (w.fileIndex < w.starts.size() && w.starts[w.fileIndex] == n) SplitHere(w);
    WriteElement(w, n);
}

void WriteCover(Writer& w, const std::string& href, std::vector<ContentFile>& files) {
    ContentFile f{"cover", "text/cover.xhtml", w.dir + "/cover.xhtml"};
    XmlWriter x(f.filePath);
    WriteXhtmlHead(x, w.title, w.language, {"../style.css"});
    x.StartElement("body");
    x.StartElement("div");
    x.Attribute("class", "cover");
    x.StartElement("img");
    x.Attribute("src", "../" + href);
    x.Attribute("alt", w.title);
    x.EndElement();
    x.EndElement();
    x.EndElement();
    x.EndElement();
    std::string reason;
    if (!x.Finish(reason) && w.error.empty()) w.error = reason;
    files.insert(files.begin(), std::move(f));
}

}  // namespace

bool RebuildFromTree(const pagerecord::PageTree& tree, const FlowRecorder& flow, const std::string& scratchDir,
                     const std::string& title, const std::string& language, TreeBook& book, std::string& error,
                     size_t maxFileBytes) {
    return RebuildFromTree(tree, pagerecord::WalkPage(tree), flow, scratchDir, title, language, book, error,
                           maxFileBytes);
}

bool RebuildFromTree(const pagerecord::PageTree& tree, const pagerecord::PageWalk& walk, const FlowRecorder& flow,
                     const std::string& scratchDir, const std::string& title, const std::string& language,
                     TreeBook& book, std::string& error, size_t maxFileBytes) {
    const PdfText pdf = Flatten(flow.Blocks());
    const std::vector<std::int32_t> match = MatchTexts(walk.text, pdf.comparable);
    const size_t matched =
        static_cast<size_t>(std::count_if(match.begin(), match.end(), [](auto m) { return m >= 0; }));
    book.matched = walk.text.empty() ? 0 : static_cast<double>(matched) / static_cast<double>(walk.text.size());
    const double pdfMatched =
        pdf.comparable.empty() ? 0 : static_cast<double>(matched) / static_cast<double>(pdf.comparable.size());
    if (walk.text.empty() || book.matched < kMinTreeMatched || pdfMatched < kMinPdfMatched) return false;

    const std::string styleSheet = SafeStyleSheet(tree.styleSheet);
    // The page's own marks of the book's page breaks break the chapters too.
    const BreakRules breaks(std::string(kPageMarkBreaks) + styleSheet);
    Writer w(tree, walk, breaks);
    TextSource source(pdf, walk.text, match);
    w.text = &source;
    w.dir = scratchDir;
    w.title = title;
    w.language = language;
    w.files = &book.files;
    book.coverHref = flow.Covers().empty() ? "" : flow.Covers().front().href;
    Plan(w, pdf, match, book.coverHref, maxFileBytes);
    StartFile(w);
    w.stack.push_back({"body", Ctx::Flow, false, 0, false, false});
    for (std::uint32_t c = tree.nodes[0].firstChild; c != PageTree::kNone; c = tree.nodes[c].next) WriteNode(w, c);
    EndFile(w);
    if (!book.coverHref.empty()) WriteCover(w, book.coverHref, book.files);
    book.toc = std::move(w.toc);
    for (const auto& [bookId, written] : w.idMap) {
        if (const auto file = w.idFile.find(written); file != w.idFile.end())
            book.idHref.emplace(bookId, "text/" + w.fileNames[file->second] + ".xhtml#" + written);
    }
    book.styleSheet = styleSheet;
    if (!w.error.empty()) {
        error = w.error;
        return false;
    }
    return true;
}

}  // namespace pdf2epub
