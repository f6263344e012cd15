// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/PageText.h"

#include <UTF.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pdf2epub/CjkText.h"
#include "tools/pdf2epub/TextLines.h"

namespace pdf2epub {

namespace {

// Two words of a line with a smaller gap than this (of the font size) and no space between
// them in the text were written together: a word and its note number, or CJK characters.
constexpr double kWordGap = 0.2;

// Words in lines as poppler reads the page: each line's words are linked, the last to none.
std::vector<std::vector<const TextWord*>> ReadingLines(const std::vector<const TextWord*>& words) {
    std::vector<std::vector<const TextWord*>> lines;
    for (size_t w = 0; w < words.size(); ++w) {
        if (w == 0 || words[w - 1]->getNext() == nullptr) lines.emplace_back();
        lines.back().push_back(words[w]);
    }
    return lines;
}

// Words in lines in the order the page drew them: a line goes on while the next word drawn
// stands to the right of the one before, at its height.
std::vector<std::vector<const TextWord*>> DrawnLines(std::vector<const TextWord*> words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const TextWord* a, const TextWord* b) { return a->getCharPos() < b->getCharPos(); });
    std::vector<std::vector<const TextWord*>> lines;
    double ax1 = 0, ay1 = 0, ay2 = 0;
    for (const TextWord* word : words) {
        double x1, y1, x2, y2;
        word->getBBox(&x1, &y1, &x2, &y2);
        const double middle = (y1 + y2) / 2, before = (ay1 + ay2) / 2;
        const bool sameLine =
            !lines.empty() && x1 > ax1 && ((middle >= ay1 && middle <= ay2) || (before >= y1 && before <= y2));
        if (!sameLine) lines.emplace_back();
        lines.back().push_back(word);
        ax1 = x1, ay1 = y1, ay2 = y2;
    }
    return lines;
}
void AppendUtf8(std::string& out, Unicode u) {
    char buf[8];
    if (u < 0x80) {
        out += static_cast<char>(u);
        return;
    }
    int n = g_unichar_to_utf8(static_cast<gunichar>(u), buf);
    out.append(buf, static_cast<size_t>(n));
}

}  // namespace

void TakePageLines(TextOutputDev& device, LineOrder order, PageContent& out) {
    // The words in reading order, turned into the character stream the line builder takes:
    // a space between words of a line, a newline at each line end.
    std::string text;
    std::vector<CharBox> boxes;
    std::vector<FontRange> fonts;
    std::unique_ptr<TextWordList> words = device.makeWordList();
    int charIndex = 0;
    const GooString* rangeFont = nullptr;  // the name the last range was made from
    auto addChar = [&](Unicode u, CharBox box, const GooString* font, double size) {
        AppendUtf8(text, u);
        boxes.push_back(box);
        const std::string_view name = font ? std::string_view(font->toStr()) : std::string_view();
        // The same name object is the same name: compared only when the object changes.
        if (!fonts.empty() && fonts.back().size == size && fonts.back().end == charIndex - 1 &&
            ((font == rangeFont && font) || fonts.back().fontName == name)) {
            fonts.back().end = charIndex;
        } else {
            fonts.push_back(FontRange{charIndex, charIndex, std::string(name), size});
        }
        rangeFont = font;
        ++charIndex;
    };
    std::vector<const TextWord*> all;
    size_t chars = 0;  // the page's characters, with a space or line end after each word
    for (int w = 0; words && w < words->getLength(); ++w) {
        all.push_back(words->get(w));
        chars += static_cast<size_t>(all.back()->getLength()) + 1;
    }
    text.reserve(chars);
    boxes.reserve(chars);
    const auto lines = order == LineOrder::Drawn ? DrawnLines(std::move(all)) : ReadingLines(all);
    for (const auto& line : lines) {
        for (size_t w = 0; w < line.size(); ++w) {
            const TextWord* word = line[w];
            CharBox last;
            const GooString* lastFont = nullptr;
            for (int c = 0; c < word->getLength(); ++c) {
                word->getCharBBox(c, &last.x1, &last.y1, &last.x2, &last.y2);
                lastFont = word->getFontName(c);
                addChar(*word->getChar(c), last, lastFont, word->getFontSize());
            }
            const TextWord* next = w + 1 < line.size() ? line[w + 1] : nullptr;
            double nx1 = 0, ny1 = 0, nx2 = 0, ny2 = 0;
            if (next && next->getLength() > 0) next->getCharBBox(0, &nx1, &ny1, &nx2, &ny2);
            bool together = next && !word->hasSpaceAfter() && next->getLength() > 0 &&
                            std::fabs(nx1 - last.x2) < kWordGap * std::max(word->getFontSize(), next->getFontSize());
            if (together && word->getLength() > 0 && !IsCjk(*word->getChar(word->getLength() - 1)) &&
                !IsCjk(*next->getChar(0)) && word->getFontSize() == next->getFontSize())
                together = false;  // only a change of size (a raised number) or CJK text joins words
            if (next && together) {
                // no space: the next word continues this one
            } else if (next) {
                addChar(' ', CharBox{last.x2, last.y1, last.x2, last.y2}, lastFont, word->getFontSize());
            } else {
                text += '\n';
                boxes.push_back(CharBox{});
                ++charIndex;
            }
        }
    }
    out.lines = BuildTextLines(text, boxes, fonts);
}

}  // namespace pdf2epub
