// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/RecordTable.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace mobi2html {

namespace {

constexpr std::size_t kHeaderSize = 78;  // the database header; the record count is its last field
constexpr std::size_t kEntrySize = 8;    // offset (4 bytes), attributes (1), unique id (3)
const char* const kBroken = "the book is damaged (its record table is broken)";

uint32_t Be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool CheckRecordTable(const std::string& path, std::string& reason) {
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    std::ifstream file(path, std::ios::binary);
    unsigned char header[kHeaderSize];
    if (ec || !file.read(reinterpret_cast<char*>(header), sizeof header)) {
        reason = "cannot read the file";
        return false;
    }
    // Foreign files are left to libmobi, which names them as such; it reads the records of
    // any file whose type or creator is that of a book.
    const std::string type(reinterpret_cast<const char*>(header) + 60, 4);
    const std::string creator(reinterpret_cast<const char*>(header) + 64, 4);
    if (type != "BOOK" && type != "TEXt" && creator != "MOBI" && creator != "REAd") return true;
    const std::size_t count = std::size_t(header[76]) << 8 | header[77];
    const std::uintmax_t tableEnd = kHeaderSize + count * kEntrySize;
    std::vector<unsigned char> table(count * kEntrySize);
    if (count == 0 || tableEnd > fileSize ||
        !file.read(reinterpret_cast<char*>(table.data()), std::streamsize(table.size()))) {
        reason = kBroken;
        return false;
    }
    std::uintmax_t previous = tableEnd;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uintmax_t offset = Be32(&table[i * kEntrySize]);
        if (offset < previous || offset > fileSize) {
            reason = kBroken;
            return false;
        }
        previous = offset;
    }
    return true;
}

}  // namespace mobi2html
