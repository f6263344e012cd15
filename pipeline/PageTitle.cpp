// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the page's <title> and filling it when it is empty.
#include "pipeline/PageTitle.h"

#include <algorithm>
#include <cctype>

#include "stdutil/XmlEscape.h"

namespace {

// Position of the first tag named name (case-insensitive, "<name" followed by '>' or white
// space), at or after from; npos when there is none.
size_t FindTag(const std::string& page, const std::string& name, size_t from = 0) {
    for (size_t pos = page.find('<', from); pos != std::string::npos; pos = page.find('<', pos + 1)) {
        // A match needs the '<', the name and one character after it. A later '<' has even less
        // room, so the search ends here, which also keeps the indexes below inside the page.
        if (page.size() - pos < name.size() + 2) return std::string::npos;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(page[pos + 1 + i])) == name[i];
        char after = page[pos + 1 + name.size()];
        // The character after the name is checked so that "<header>" does not pass for "head".
        if (same && (after == '>' || after == '/' || std::isspace(static_cast<unsigned char>(after)))) return pos;
    }
    return std::string::npos;
}

bool IsBlank(const std::string& text, size_t from, size_t to) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

bool FillEmptyTitle(std::string& page, const std::string& title) {
    std::string text = XmlEscaped(title);
    if (text.empty()) return false;
    size_t open = FindTag(page, "title");
    if (open != std::string::npos) {
        size_t start = page.find('>', open);
        size_t close = start == std::string::npos ? std::string::npos : FindTag(page, "/title", start);
        // A "<title/>", a title without an end tag and one holding text leave the page unchanged;
        // going on to the head would give it a second title.
        if (close == std::string::npos || page[start - 1] == '/' || !IsBlank(page, start + 1, close)) return false;
        // With "<title> </title>" at position 0, start is 6 and close is 8, so the one blank at 7
        // is replaced.
        page.replace(start + 1, close - start - 1, text);
        return true;
    }
    size_t head = FindTag(page, "head");
    size_t headEnd = head == std::string::npos ? std::string::npos : page.find('>', head);
    // A self-closing head has no inside to insert into.
    if (headEnd == std::string::npos || page[headEnd - 1] == '/') return false;
    page.insert(headEnd + 1, "<title>" + text + "</title>");
    return true;
}
