// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/TextLines.h"

#include "tools/pdf2epub/CjkText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <utility>

namespace pdf2epub {

namespace {

bool ContainsNoCase(const std::string& haystack, const char* needle) {
    auto it = std::search(
        haystack.begin(), haystack.end(), needle, needle + std::char_traits<char>::length(needle), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    return it != haystack.end();
}

// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte).
size_t Utf8Length(unsigned char c) {
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

// A character smaller than the line's text and set clearly above or below its baseline is a
// superscript or a subscript (a note number, "Mme", "H2O").
constexpr double kScriptSizeRatio = 0.92;
constexpr double kRaisedBy = 0.2;  // of the line's font size, measured at the glyph's bottom
constexpr double kLoweredBy = 0.1;

struct Glyph {
    std::string_view ch;  // into the page's text, or a space
    CharBox box;
    const FontRange* font;
    bool bold, italic, space;
    int script = 0;
};

// Builds one line at a time; its buffers are kept from line to line, so that a page's lines
// cost no allocation each once the longest has been seen.
struct LineBuilder {
    std::vector<Glyph> glyphs;
    std::vector<std::pair<long, int>> sizeVotes;  // font size in 1/10 pt -> visible characters
    std::vector<double> bottoms;

    void Add(std::string_view ch, const CharBox& box, const FontRange* font, bool bold, bool italic) {
        bool space = ch == " " || ch == "\t" || ch == "\xC2\xA0";
        glyphs.push_back(Glyph{space ? std::string_view(" ") : ch, box, font, bold, italic, space});
    }

    void Clear() { glyphs.clear(); }

    static double Bottom(const Glyph& g) { return std::max(g.box.y1, g.box.y2); }

    // The line's dominant font size, and the raised or lowered characters in it.
    double MarkScripts() {
        // A line has few sizes: a short list searched in place of a map. The most votes win;
        // of sizes with as many, the smallest.
        sizeVotes.clear();
        for (auto& g : glyphs) {
            if (g.space || !g.font) continue;
            const long tenths = std::lround(g.font->size * 10);
            auto it = std::find_if(sizeVotes.begin(), sizeVotes.end(), [&](auto& v) { return v.first == tenths; });
            if (it == sizeVotes.end())
                sizeVotes.emplace_back(tenths, 1);
            else
                ++it->second;
        }
        long best = 0;
        int votes = -1;
        for (auto& [size, n] : sizeVotes)
            if (n > votes || (n == votes && size < best)) {
                best = size;
                votes = n;
            }
        double size = best / 10.0;
        if (size <= 0) return 0;
        bottoms.clear();
        for (auto& g : glyphs)
            if (!g.space && g.font && std::fabs(g.font->size - size) <= 0.06 * size) bottoms.push_back(Bottom(g));
        if (bottoms.empty()) return size;
        std::nth_element(bottoms.begin(), bottoms.begin() + static_cast<long>(bottoms.size() / 2), bottoms.end());
        double baseline = bottoms[bottoms.size() / 2];
        for (auto& g : glyphs) {
            if (g.space || !g.font || g.font->size >= kScriptSizeRatio * size) continue;
            if (Bottom(g) < baseline - kRaisedBy * size)
                g.script = 1;
            else if (Bottom(g) > baseline + kLoweredBy * size)
                g.script = -1;
        }
        // A space between two raised characters belongs to them.
        for (size_t i = 1; i + 1 < glyphs.size(); ++i)
            if (glyphs[i].space && glyphs[i - 1].script != 0 && glyphs[i - 1].script == glyphs[i + 1].script)
                glyphs[i].script = glyphs[i - 1].script;
        return size;
    }

    bool Finish(std::vector<TextLine>& out) {
        double dominant = MarkScripts();
        bool onlyScripts = std::all_of(glyphs.begin(), glyphs.end(), [](auto& g) { return g.space || g.script != 0; });
        TextLine line;
        bool any = false, inFirstWord = true, firstWordStarted = false;
        double firstWordX0 = 0;
        int visible = 0, boldVisible = 0;
        for (auto& g : glyphs) {
            int script = onlyScripts ? 0 : g.script;
            if (line.runs.empty() || line.runs.back().bold != g.bold || line.runs.back().italic != g.italic ||
                line.runs.back().script != script) {
                if (g.space && !line.runs.empty()) {
                    line.runs.back().text += ' ';  // a space takes the style before it
                    if (firstWordStarted) inFirstWord = false;
                    continue;
                }
                TextRun run{"", g.bold, g.italic};
                run.script = script;
                line.runs.push_back(run);
            }
            line.runs.back().text += g.ch;
            if (g.space) {
                if (firstWordStarted) inFirstWord = false;
                continue;
            }
            double x1 = std::min(g.box.x1, g.box.x2), x2 = std::max(g.box.x1, g.box.x2);
            double y1 = std::min(g.box.y1, g.box.y2), y2 = std::max(g.box.y1, g.box.y2);
            ++visible;
            if (g.bold) ++boldVisible;
            if (script != 0) {  // raised characters do not move the line's edges up or down
                line.x0 = any ? std::min(line.x0, x1) : x1;
                line.x1 = any ? std::max(line.x1, x2) : x2;
                if (!any) {
                    line.top = 1e9;
                    line.bottom = -1e9;
                }
                any = true;
                continue;
            }
            if (!any || line.top > 1e8) {
                if (!any) {
                    line.x0 = x1;
                    line.x1 = x2;
                }
                line.top = y1;
                line.bottom = y2;
                any = true;
            }
            line.x0 = std::min(line.x0, x1);
            line.x1 = std::max(line.x1, x2);
            line.top = std::min(line.top, y1);
            line.bottom = std::max(line.bottom, y2);
            if (inFirstWord) {
                if (!firstWordStarted) {
                    firstWordStarted = true;
                    firstWordX0 = x1;
                }
                line.firstWordWidth = x2 - firstWordX0;
                if (StartsWithCjk(g.ch)) inFirstWord = false;  // CJK text may wrap after any character
            } else if (line.secondWordX0 < 0) {
                line.secondWordX0 = x1;
            }
        }
        if (!any) return false;
        // Trim spaces at both ends of the line.
        while (!line.runs.empty() && line.runs.front().text.find_first_not_of(' ') == std::string::npos)
            line.runs.erase(line.runs.begin());
        while (!line.runs.empty() && line.runs.back().text.find_first_not_of(' ') == std::string::npos)
            line.runs.pop_back();
        if (line.runs.empty()) return false;
        auto& first = line.runs.front().text;
        first.erase(0, first.find_first_not_of(' '));
        auto& last = line.runs.back().text;
        last.erase(last.find_last_not_of(' ') + 1);
        line.size = dominant;
        if (line.size <= 0) line.size = line.bottom - line.top;
        line.allBold = visible > 0 && boldVisible == visible;
        out.push_back(std::move(line));
        return true;
    }
};

}  // namespace

bool IsBoldFontName(const std::string& name) {
    return ContainsNoCase(name, "bold") || ContainsNoCase(name, "black") || ContainsNoCase(name, "heavy");
}

bool IsItalicFontName(const std::string& name) {
    return ContainsNoCase(name, "italic") || ContainsNoCase(name, "oblique");
}

std::string TextLine::Text() const {
    std::string s;
    for (auto& r : runs) s += r.text;
    return s;
}

std::vector<TextLine> BuildTextLines(const std::string& text, const std::vector<CharBox>& boxes,
                                     const std::vector<FontRange>& fonts) {
    std::vector<TextLine> lines;
    LineBuilder builder;
    // Style of each font range, worked out once rather than for every character.
    std::vector<std::pair<bool, bool>> styles;
    for (auto& f : fonts) styles.emplace_back(IsBoldFontName(f.fontName), IsItalicFontName(f.fontName));
    size_t fontIndex = 0;
    int charIndex = 0;
    for (size_t pos = 0; pos < text.size(); ++charIndex) {
        size_t len = std::min(Utf8Length(static_cast<unsigned char>(text[pos])), text.size() - pos);
        const std::string_view ch = std::string_view(text).substr(pos, len);
        pos += len;
        if (ch == "\n") {
            builder.Finish(lines);
            builder.Clear();
            continue;
        }
        if (static_cast<size_t>(charIndex) >= boxes.size()) break;  // layout shorter than text
        while (fontIndex < fonts.size() && fonts[fontIndex].end < charIndex) ++fontIndex;
        if (fontIndex < fonts.size() && fonts[fontIndex].start <= charIndex)
            builder.Add(ch, boxes[charIndex], &fonts[fontIndex], styles[fontIndex].first, styles[fontIndex].second);
        else
            builder.Add(ch, boxes[charIndex], nullptr, false, false);
    }
    builder.Finish(lines);
    return lines;
}

}  // namespace pdf2epub
