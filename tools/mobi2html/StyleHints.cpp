// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/StyleHints.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "stdutil/Lower.h"

namespace mobi2html {

namespace {

// Turns CSS text and old font size attributes into style hints. A style sheet loses its comments,
// is split into rules, and each rule body goes through ParseDeclarations; the resulting hint is
// merged into the entry of every simple class selector in the rule's list, so later rules override
// earlier ones. Lookups by class then read those merged entries. Sizes end up as factors of the
// surrounding text, where 0 means nothing usable was given.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Leading number of a CSS length ("1.5em" -> 1.5); false when there is none.
bool LeadingNumber(std::string_view text, double& value, std::string_view& unit) {
    std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return false;
    unit = text.substr(static_cast<std::size_t>(end - copy.c_str()));
    return true;
}

// Expects a trimmed, lower-case value, as ParseDeclarations passes it. Points count against 12 and
// pixels against 16, so "18pt", "24px", "150%" and "1.5em" all give 1.5. Other units, bare numbers
// and sizes of zero or less give 0.
double FontSizeFactor(const std::string& value) {
    static const std::map<std::string, double, std::less<>> keywords = {
        {"xx-small", 0.6}, {"x-small", 0.75}, {"small", 0.89},   {"medium", 1.0}, {"large", 1.2},
        {"x-large", 1.5},  {"xx-large", 2.0}, {"smaller", 0.83}, {"larger", 1.2}};
    if (auto it = keywords.find(value); it != keywords.end()) return it->second;
    double number = 0;
    std::string_view unit;
    if (!LeadingNumber(value, number, unit) || number <= 0) return 0.0;
    unit = Trim(unit);
    if (unit == "em" || unit == "rem") return number;
    if (unit == "%") return number / 100.0;
    if (unit == "pt") return number / 12.0;
    if (unit == "px") return number / 16.0;
    return 0.0;
}

}  // namespace

void StyleHint::MergeFrom(const StyleHint& other) {
    // Tests whether a value is present, not whether it is true: an explicit "normal" holds false
    // and still overrides an earlier bold.
    if (other.bold) bold = other.bold;
    if (other.italic) italic = other.italic;
    if (!other.align.empty()) align = other.align;
    if (other.sizeFactor > 0) sizeFactor = other.sizeFactor;
}

// Within one block the last recognised declaration of a property wins. Unknown properties and
// pieces without a colon are skipped, so one bad item does not cost the rest.
StyleHint ParseDeclarations(std::string_view declarations) {
    StyleHint hint;
    while (!declarations.empty()) {
        const std::size_t semicolon = declarations.find(';');
        const std::string_view item = declarations.substr(0, semicolon);
        declarations = semicolon == std::string_view::npos ? std::string_view{} : declarations.substr(semicolon + 1);
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = Lower(Trim(item.substr(0, colon)));
        std::string value = Lower(Trim(item.substr(colon + 1)));
        // Cuts the priority mark off so the comparisons below see the bare word: "bold !important"
        // becomes "bold". Priority itself has no effect on merging.
        if (const std::size_t important = value.find("!important"); important != std::string::npos)
            value = std::string(Trim(std::string_view(value).substr(0, important)));
        if (name == "font-weight") {
            // Stays 0 when the value is a word, so neither numeric test matches and only the
            // keywords decide. "600" gives bold, "500" gives not bold, and "inherit" leaves the
            // hint unset.
            int weight = 0;
            std::from_chars(value.data(), value.data() + value.size(), weight);
            if (value == "bold" || value == "bolder" || weight >= 600)
                hint.bold = true;
            else if (value == "normal" || value == "lighter" || (weight > 0 && weight < 600))
                hint.bold = false;
        } else if (name == "font-style") {
            if (value == "italic" || value == "oblique")
                hint.italic = true;
            else if (value == "normal")
                hint.italic = false;
        } else if (name == "text-align") {
            if (value == "left" || value == "right" || value == "center" || value == "justify") hint.align = value;
        } else if (name == "font-size") {
            hint.sizeFactor = FontSizeFactor(value);
        }
    }
    return hint;
}

void ClassStyles::AddStyleSheet(std::string_view css) {
    // Drop comments first so that braces inside them do not confuse the rule splitting.
    std::string text;
    // The views taken below (selectors, body, tag, name) point into this string, so it must stay
    // unchanged until the loop ends.
    text.reserve(css.size());
    for (std::size_t i = 0; i < css.size();) {
        if (css.compare(i, 2, "/*") == 0) {
            const std::size_t end = css.find("*/", i + 2);
            // An unterminated comment swallows the remainder of the sheet.
            i = end == std::string_view::npos ? css.size() : end + 2;
        } else {
            text += css[i++];
        }
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t open = rest.find('{');
        if (open == std::string_view::npos) break;
        const std::string_view selectors = Trim(rest.substr(0, open));
        if (!selectors.empty() && selectors.front() == '@') {
            // At-rules (@media, @font-face, ...) are skipped as a whole block.
            int depth = 0;
            // Counts braces because rules nest inside the block: "@media print { .a { } }" runs
            // through depths 1, 2, 1, 0 and ends at the outer brace. If that never comes, the rest
            // of the sheet is dropped.
            std::size_t i = open;
            for (; i < rest.size(); ++i) {
                if (rest[i] == '{')
                    ++depth;
                else if (rest[i] == '}' && --depth == 0)
                    break;
            }
            rest = i < rest.size() ? rest.substr(i + 1) : std::string_view{};
            continue;
        }
        // A last rule without its closing brace still counts; its body then runs to the end of the
        // text.
        const std::size_t close = rest.find('}', open);
        const std::string_view body =
            rest.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
        rest = close == std::string_view::npos ? std::string_view{} : rest.substr(close + 1);
        const StyleHint hint = ParseDeclarations(body);
        std::string_view list = selectors;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view selector = Trim(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
            const std::size_t dot = selector.find('.');
            if (dot == std::string_view::npos) continue;
            const std::string_view tag = selector.substr(0, dot);
            const std::string_view name = selector.substr(dot + 1);
            auto plain = [](std::string_view s, bool allowDash) {
                return std::all_of(s.begin(), s.end(), [allowDash](unsigned char c) {
                    return std::isalnum(c) || (allowDash && (c == '-' || c == '_'));
                });
            };
            // An empty tag passes, which admits ".c". "p .c" fails on the space in the tag, ".a.b"
            // on the second dot and ".c:hover" on the colon.
            if (name.empty() || !plain(tag, false) || !plain(name, true)) continue;
            // The tag is not part of the key, so "p.c" and "h1.c" feed the same entry. The class
            // name keeps its case.
            m_classes[std::string(name)].MergeFrom(hint);
        }
    }
}

// Returns null for an unknown class. The pointer stays valid as more sheets are added, since map
// nodes do not move, but the hint behind it may change.
const StyleHint* ClassStyles::Find(std::string_view className) const {
    const auto it = m_classes.find(className);
    return it == m_classes.end() ? nullptr : &it->second;
}

double FontSizeAttributeFactor(std::string_view value) {
    value = Trim(value);
    if (value.empty()) return 0.0;
    int size = 0;
    const bool relative = value.front() == '+' || value.front() == '-';
    // from_chars rejects a leading plus but reads a minus, so only the plus is stepped over.
    const char* begin = value.data() + (value.front() == '+' ? 1 : 0);
    if (std::from_chars(begin, value.data() + value.size(), size).ec != std::errc()) return 0.0;
    // Relative sizes count from 3, the entry with factor 1.0: "+1" becomes 4 and gives 1.13, "-2"
    // becomes 1 and gives 0.63. The clamp keeps the table index within bounds.
    if (relative) size += 3;
    size = std::clamp(size, 1, 7);
    static const double factors[] = {0.63, 0.82, 1.0, 1.13, 1.5, 2.0, 3.0};
    return factors[size - 1];
}

}  // namespace mobi2html
