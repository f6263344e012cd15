// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/RawMarkup.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "stdutil/TagEnd.h"
#include "stdutil/Utf8.h"

namespace mobi2html {

namespace {

// Turns the raw bytes of a book part into markup that a parser reads the intended way.
// PrepareMarkup first makes the whole text valid UTF-8, then walks it once from "<" to "<",
// copying text and comments as they stand. The inside of each start tag goes to DeduplicateTag,
// which splits it into Attribute entries and appends a rebuilt tag only when a name repeats. The
// views in those entries point into PrepareMarkup's converted text, so that string must stay
// unchanged until the tag is written.
struct Attribute {
    std::string name;       // lower case
    std::string_view text;  // the attribute as written, value included
};

// Rewrites one start tag (the text between '<' and '>') when it repeats an attribute.
// Returns false when the tag has no duplicates and can be copied as it is.
bool DeduplicateTag(std::string_view tag, std::string& out) {
    std::size_t i = 0;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '/') ++i;
    const std::string_view name = tag.substr(0, i);
    std::vector<Attribute> attributes;
    while (i < tag.size()) {
        while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
        const std::size_t start = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' && tag[i] != '/')
            ++i;
        // No name was read: the tag is at its end or at a stray "=". Without this stop the loop
        // would stay on the same character forever.
        if (i == start) break;
        std::string attrName(tag.substr(start, i - start));
        std::transform(attrName.begin(), attrName.end(), attrName.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // `j` looks ahead while `i` stays at the end of the name, so that href = "x" is one
        // attribute, but a name without a value does not swallow the space after it.
        std::size_t j = i;
        while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
        if (j < tag.size() && tag[j] == '=') {
            ++j;
            while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
            if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
                const std::size_t close = tag.find(tag[j], j + 1);
                // A quote that never closes takes the rest of the tag as its value.
                j = close == std::string_view::npos ? tag.size() : close + 1;
            } else {
                while (j < tag.size() && !std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
            }
            i = j;
        }
        attributes.push_back({std::move(attrName), tag.substr(start, i - start)});
    }
    bool duplicates = false;
    for (std::size_t a = 0; a < attributes.size() && !duplicates; ++a) {
        for (std::size_t b = a + 1; b < attributes.size(); ++b) {
            if (attributes[a].name == attributes[b].name) {
                duplicates = true;
                break;
            }
        }
    }
    if (!duplicates) return false;
    out.append(name);
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        bool later = false;
        for (std::size_t b = a + 1; b < attributes.size(); ++b)
            later = later || attributes[b].name == attributes[a].name;
        // Only the last of equal names is written, at its own place: a href="x" class="c"
        // href="#y" becomes a class="c" href="#y".
        if (!later) {
            out += ' ';
            out.append(attributes[a].text);
        }
    }
    // The scan skips slashes between attributes, so the one that closes an empty element is put
    // back here.
    if (!tag.empty() && tag.back() == '/') out += '/';
    return true;
}

}  // namespace

std::string PrepareMarkup(std::string_view markup) {
    const std::string text = ToValidUtf8ReadingWindows1252(markup);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lt = text.find('<', i);
        // A "<" as the very last character is plain text; leaving here also keeps the look at
        // text[lt + 1] below in range.
        if (lt == std::string::npos || lt + 1 >= text.size()) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, lt - i);
        if (text.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", lt + 4);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 3;
            out.append(text, lt, stop - lt);
            i = stop;
            continue;
        }
        // End tags, declarations and a bare "<" in the text carry no attributes to repair: the "<"
        // is copied and what follows goes out as text on the next turn.
        if (!std::isalpha(static_cast<unsigned char>(text[lt + 1]))) {
            out += '<';
            i = lt + 1;
            continue;
        }
        const std::size_t end = TagEnd(text, lt);
        if (end == std::string::npos) {
            out.append(text, lt, std::string::npos);
            break;
        }
        // `end` lies just past the ">", so two characters come off for the brackets: "<br>" at 0
        // has end 4 and gives the two letters "br".
        const std::string_view tag(text.data() + lt + 1, end - lt - 2);
        out += '<';
        // DeduplicateTag leaves `out` untouched when it returns false, so the tag can be appended
        // whole.
        if (!DeduplicateTag(tag, out)) out.append(tag);
        out += '>';
        i = end;
    }
    return out;
}

}  // namespace mobi2html
