// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/ListMarker.h"

#include <cctype>

namespace pdf2epub {

namespace {

// Compares the start of the text with a short number or one of these UTF-8 bullets, each of which
// needs a space after it.
const char* const kBullets[] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA", "\xE2\x80\xA3", "\xE2\x88\x99"};

}  // namespace

ListMarker ReadListMarker(const std::string& text) {
    ListMarker marker;
    size_t i = 0;
    while (i < text.size() && i < 3 && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // At most three digits are read, so stoi cannot overflow and "1234. x" is no marker. "12) Tea"
    // gives number 12 and bytes 4.
    if (i > 0 && i + 1 < text.size() && (text[i] == '.' || text[i] == ')') && text[i + 1] == ' ') {
        marker.kind = ListMarker::Kind::Numbered;
        marker.number = std::stoi(text.substr(0, i));
        marker.bytes = i + 2;
        return marker;
    }
    for (const char* bullet : kBullets) {
        std::string b(bullet);
        if (text.compare(0, b.size(), b) == 0 && text.size() > b.size() + 1 && text[b.size()] == ' ') {
            marker.kind = ListMarker::Kind::Bulleted;
            marker.bytes = b.size() + 1;
            return marker;
        }
    }
    return marker;
}

}  // namespace pdf2epub
