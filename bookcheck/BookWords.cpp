// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookcheck/BookWords.h"

#include <algorithm>

#include "stdutil/Utf8.h"

namespace bookcheck {

namespace {

// Decodes one UTF-8 sequence at text[pos]; a broken one is taken as one byte (U+FFFD).
char32_t NextCodePoint(const std::string& text, size_t& pos) {
    char32_t cp = 0xFFFD;
    const size_t length = DecodeUtf8(text, pos, cp);
    pos += length == 0 ? 1 : length;
    return cp;
}

bool IsIdeograph(char32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x2FFF) || (cp >= 0x3040 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || cp >= 0x20000;
}

// Letters and digits of any script; punctuation, symbols and spaces separate words.
bool IsWordCharacter(char32_t cp) {
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
    if (cp >= 0x2000 && cp <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
    if (cp >= 0x3000 && cp <= 0x303F) return false;  // CJK punctuation
    if (cp >= 0xFE30 && cp <= 0xFE4F) return false;
    if ((cp >= 0xFF01 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) ||
        (cp >= 0xFF5B && cp <= 0xFF65))
        return false;
    return cp != 0xFFFD && cp != 0xFEFF;
}

// The letters a typographic ligature stands for; nullptr for other characters.
const char* LigatureLetters(char32_t cp) {
    switch (cp) {
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05:
    case 0xFB06: return "st";
    default: return nullptr;
    }
}

// Elements inside a line of text: a word may run across them ("<b>T</b><b>HE</b>").
// Every other element ends the words before it and after it.
bool IsInlineElement(std::string_view name) {
    static constexpr std::string_view kInline[] = {"a",   "abbr", "b",    "bdi",   "bdo",  "big",    "cite",   "code",
                                                   "del", "dfn",  "em",   "font",  "i",    "ins",    "kbd",    "mark",
                                                   "q",   "s",    "samp", "small", "span", "strike", "strong", "sub",
                                                   "sup", "tt",   "u",    "var",   "wbr"};
    return std::find(std::begin(kInline), std::end(kInline), name) != std::end(kInline);
}

bool IsHiddenElement(std::string_view name) {
    return name == "head" || name == "script" || name == "style" || name == "template";
}

}  // namespace

namespace {

// Calls take(word) for each word of text, in order.
template <class Take>
void EachWord(const std::string& text, Take&& take) {
    std::string word;
    auto flush = [&] {
        if (!word.empty()) take(word);
        word.clear();
    };
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = NextCodePoint(text, pos);
        if (cp == 0xAD) continue;  // a soft hyphen joins what it stands in
        if (const char* letters = LigatureLetters(cp)) {
            word += letters;
        } else if (IsIdeograph(cp)) {
            flush();
            AppendUtf8(word, cp);
            flush();
        } else if (IsWordCharacter(cp)) {
            AppendUtf8(word, cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
        } else {
            flush();
        }
    }
    flush();
}

}  // namespace

void CountWords(const std::string& text, WordCounts& counts) {
    EachWord(text, [&](const std::string& word) { ++counts[word]; });
}

void ListWords(const std::string& text, std::vector<std::string>& words) {
    EachWord(text, [&](const std::string& word) { words.push_back(word); });
}

bool HasWords(const std::string& text) {
    // Each character that is part of a word makes one (a soft hyphen alone makes none).
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = NextCodePoint(text, pos);
        if (cp != 0xAD && (LigatureLetters(cp) || IsIdeograph(cp) || IsWordCharacter(cp))) return true;
    }
    return false;
}

void CountNodeWords(const xmlNode* node, WordCounts& counts) {
    // The text is joined before it is split, with a space at the edges of every element
    // that is not inline.
    std::string text;
    auto collect = [&](auto&& self, const xmlNode* first) -> void {
        for (const xmlNode* child = first; child; child = child->next) {
            if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
                if (child->content) text += reinterpret_cast<const char*>(child->content);
            } else if (child->type == XML_ELEMENT_NODE) {
                const std::string_view name = child->name ? reinterpret_cast<const char*>(child->name) : "";
                if (IsHiddenElement(name)) continue;
                const bool inLine = IsInlineElement(name);
                if (!inLine) text += ' ';
                self(self, child->children);
                if (!inLine) text += ' ';
            }
        }
    };
    collect(collect, node);
    CountWords(text, counts);
}

uint64_t TotalWords(const WordCounts& counts) {
    uint64_t total = 0;
    for (const auto& [word, count] : counts) total += count;
    return total;
}

uint64_t WordsFound(const WordCounts& book, const WordCounts& found) {
    uint64_t total = 0;
    for (const auto& [word, count] : book) {
        auto it = found.find(word);
        if (it != found.end()) total += std::min(count, it->second);
    }
    return total;
}

}  // namespace bookcheck
