// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading back what the stand-in Pdf2Epubs of the tests write (tests/support/standins and
// tests/ui/core): a ZIP archive of stored entries whose "page.html" is the page they were given.
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// The page inside an EPUB of the stand-in Pdf2Epub (tests/support/standins): its entry
// "page.html", stored uncompressed. A file that is no ZIP archive (an old output a test
// wrote) is returned whole; "" when the archive has no such entry.
inline std::string StandInEpubPage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.starts_with("PK\x03\x04")) return bytes;
    auto number = [&bytes](size_t at, int size) {
        size_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    // Local file headers one after the other: 30 bytes, the name, the extra field, the data.
    for (size_t at = 0; at + 30 <= bytes.size() && bytes.compare(at, 4, "PK\x03\x04") == 0;) {
        const size_t dataSize = number(at + 18, 4), nameSize = number(at + 26, 2), extraSize = number(at + 28, 2);
        const size_t data = at + 30 + nameSize + extraSize;
        if (data + dataSize > bytes.size()) break;
        if (bytes.compare(at + 30, nameSize, "page.html") == 0) return bytes.substr(data, dataSize);
        at = data + dataSize;
    }
    return {};
}

}  // namespace testsupport
