// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/MobiBookWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <vector>

#include "jpegutil/JpegWriter.h"

namespace testsupport {

namespace {

constexpr uint32_t kNotSet = 0xFFFFFFFF;
constexpr std::size_t kTextRecordSize = 4096;   // the largest text record readers accept
constexpr std::size_t kMobiHeaderLength = 232;  // MOBI header of a version 6 book

// Exth record types.
constexpr uint32_t kExthAuthor = 100;
constexpr uint32_t kExthTitle = 503;
constexpr uint32_t kExthLanguage = 524;

void Put16(std::string& out, uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

void PadTo4(std::string& out) {
    while (out.size() % 4 != 0) out += '\0';
}

std::string ExthHeader(const MobiBook& book) {
    std::string records;
    uint32_t count = 0;
    const auto add = [&](uint32_t type, const std::string& value) {
        if (value.empty()) return;
        Put32(records, type);
        Put32(records, static_cast<uint32_t>(8 + value.size()));
        records += value;
        ++count;
    };
    add(kExthAuthor, book.author);
    add(kExthTitle, book.title);
    add(kExthLanguage, book.language);
    for (const auto& [type, value] : book.exth) add(type, value);
    std::string exth = "EXTH";
    Put32(exth, static_cast<uint32_t>(12 + records.size()));
    Put32(exth, count);
    exth += records;
    PadTo4(exth);
    return exth;
}

// Record 0: PalmDOC header, MOBI header, EXTH, then the full title.
std::string Record0(const MobiBook& book, std::size_t textRecords, std::size_t firstImageRecord, uint32_t indexRecord) {
    std::string r;
    Put16(r, 1);  // no compression
    Put16(r, 0);
    Put32(r, static_cast<uint32_t>(book.html.size()));
    Put16(r, static_cast<uint32_t>(textRecords));
    Put16(r, kTextRecordSize);
    Put16(r, 0);  // no encryption
    Put16(r, 0);

    const std::string exth = ExthHeader(book);
    const std::size_t fullNameOffset = 16 + kMobiHeaderLength + exth.size();
    r += "MOBI";
    Put32(r, kMobiHeaderLength);
    Put32(r, 2);                                       // a book
    Put32(r, book.encoding);                           // 65001 UTF-8 or 1252
    Put32(r, 0x54570001);                              // unique id
    Put32(r, 6);                                       // format version
    for (int i = 0; i < 10; ++i) Put32(r, kNotSet);    // no dictionary or extra indexes
    Put32(r, static_cast<uint32_t>(textRecords + 1));  // first record after the text
    Put32(r, static_cast<uint32_t>(fullNameOffset));
    Put32(r, static_cast<uint32_t>(book.title.size()));
    Put32(r, 0);  // locale: the language is in the EXTH header
    Put32(r, 0);
    Put32(r, 0);
    Put32(r, 6);  // minimum reader version
    Put32(r, static_cast<uint32_t>(firstImageRecord));
    Put32(r, 0);  // no Huffman records
    Put32(r, 0);
    Put32(r, 0);  // no DATP record
    Put32(r, 0);
    Put32(r, 0x40);  // an EXTH header follows
    r.append(32, '\0');
    Put32(r, kNotSet);
    Put32(r, kNotSet);  // no DRM
    Put32(r, 0);
    Put32(r, 0);
    Put32(r, 0);
    r.append(8, '\0');
    Put16(r, 1);  // first and last text record
    Put16(r, static_cast<uint32_t>(textRecords));
    Put32(r, 1);
    Put32(r, kNotSet);  // no FCIS, FLIS or SRCS records
    Put32(r, 0);
    Put32(r, kNotSet);
    Put32(r, 0);
    r.append(8, '\0');
    Put32(r, kNotSet);
    Put32(r, 0);
    Put32(r, kNotSet);
    Put32(r, kNotSet);
    Put16(r, 0);
    Put16(r, 0);            // no trailing entries after the text records
    Put32(r, indexRecord);  // the contents index, or none
    r += exth;
    r += book.title;
    r.append(2, '\0');
    PadTo4(r);
    return r;
}

// The 78-byte PalmDB header, the record list and its two bytes of padding.
std::string PalmDbHeader(const std::string& title, const std::vector<std::string>& records) {
    std::string h;
    std::string name = title.substr(0, 31);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';  // the database name is plain ASCII
    }
    name.resize(32, '\0');
    h += name;
    Put16(h, 0);                                       // attributes
    Put16(h, 0);                                       // version
    for (int i = 0; i < 3; ++i) Put32(h, 0x69000000);  // created, modified, backed up (seconds since 1970)
    for (int i = 0; i < 3; ++i) Put32(h, 0);           // modification number, app info, sort info
    h += "BOOKMOBI";
    Put32(h, static_cast<uint32_t>(2 * records.size() - 1));
    Put32(h, 0);  // no further record list
    Put16(h, static_cast<uint32_t>(records.size()));
    std::size_t offset = h.size() + 8 * records.size() + 2;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Put32(h, static_cast<uint32_t>(offset));
        Put32(h, static_cast<uint32_t>(2 * i));  // attributes 0, unique id
        offset += records[i].size();
    }
    Put16(h, 0);
    return h;
}

// A forward-encoded variable-width number: seven bits a byte, the last byte marked.
std::string VarWidth(uint32_t value) {
    std::string bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0x7F));
        value >>= 7;
    } while (value != 0);
    bytes.back() = static_cast<char>(bytes.back() | 0x80);
    return bytes;
}

// The INDX header common to the index's records, 192 bytes.
std::string IndexHeader(uint32_t type, uint32_t idxtOffset, uint32_t count, uint32_t encoding, uint32_t total,
                        uint32_t cncxRecords) {
    std::string h = "INDX";
    Put32(h, 192);  // header length
    Put32(h, 0);
    Put32(h, type);
    Put32(h, 0);
    Put32(h, idxtOffset);
    Put32(h, count);
    Put32(h, encoding);
    Put32(h, kNotSet);  // language
    Put32(h, total);
    Put32(h, 0);  // no ORDT
    Put32(h, 0);  // no LIGT
    Put32(h, 0);
    Put32(h, cncxRecords);
    h.resize(192, '\0');
    return h;
}

std::string Idxt(const std::vector<std::size_t>& offsets) {
    std::string t = "IDXT";
    for (const std::size_t o : offsets) Put16(t, static_cast<uint32_t>(o));
    PadTo4(t);
    return t;
}

// The NCX index: a meta record with the tag table, one record of entries, one CNCX record of
// titles. Tags: 1 place in the text, 2 length, 3 title, 4 depth (from 0), 21 parent, 22 and 23
// first and last child.
std::vector<std::string> IndexRecords(const MobiBook& book) {
    const std::vector<IndexEntry>& index = book.index;
    std::vector<uint32_t> place(index.size()), length(index.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
        const std::size_t at = book.html.find(index[i].target);
        place[i] = static_cast<uint32_t>(at == std::string::npos ? 0 : at);
    }
    for (std::size_t i = 0; i < index.size(); ++i)
        length[i] = static_cast<uint32_t>((i + 1 < index.size() ? place[i + 1] : book.html.size()) - place[i]);
    std::vector<int> parent(index.size(), -1);
    std::vector<int> open;  // the entry open at each depth
    for (std::size_t i = 0; i < index.size(); ++i) {
        const std::size_t depth = static_cast<std::size_t>(std::max(1, index[i].depth));
        open.resize(depth - 1);
        if (!open.empty()) parent[i] = open.back();
        open.push_back(static_cast<int>(i));
    }
    std::string cncx;
    std::vector<uint32_t> label(index.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
        label[i] = static_cast<uint32_t>(cncx.size());
        cncx += VarWidth(static_cast<uint32_t>(index[i].title.size())) + index[i].title;
    }
    PadTo4(cncx);

    const unsigned char tags[][2] = {{1, 0x01}, {2, 0x02}, {3, 0x04}, {4, 0x08}, {21, 0x10}, {22, 0x20}, {23, 0x40}};
    std::string entries;
    std::vector<std::size_t> offsets;
    std::string lastKey;
    for (std::size_t i = 0; i < index.size(); ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "%03zu", i);
        lastKey = key;
        int first = -1, last = -1;
        for (std::size_t c = 0; c < index.size(); ++c)
            if (parent[c] == static_cast<int>(i)) {
                if (first < 0) first = static_cast<int>(c);
                last = static_cast<int>(c);
            }
        unsigned char control = 0x0F;
        std::string values = VarWidth(place[i]) + VarWidth(length[i]) + VarWidth(label[i]) +
                             VarWidth(static_cast<uint32_t>(std::max(1, index[i].depth) - 1));
        if (parent[i] >= 0) {
            control |= 0x10;
            values += VarWidth(static_cast<uint32_t>(parent[i]));
        }
        if (first >= 0) {
            control |= 0x60;
            values += VarWidth(static_cast<uint32_t>(first)) + VarWidth(static_cast<uint32_t>(last));
        }
        offsets.push_back(192 + entries.size());
        entries += static_cast<char>(std::strlen(key));
        entries += key;
        entries += static_cast<char>(control);
        entries += values;
    }
    std::string data =
        IndexHeader(1, static_cast<uint32_t>(192 + entries.size()), static_cast<uint32_t>(index.size()), kNotSet, 0, 0);
    data += entries;
    data += Idxt(offsets);

    std::string tagx = "TAGX";
    Put32(tagx, static_cast<uint32_t>(12 + 4 * (std::size(tags) + 1)));
    Put32(tagx, 1);  // one control byte
    for (const auto& t : tags) {
        tagx += static_cast<char>(t[0]);
        tagx += static_cast<char>(1);
        tagx += static_cast<char>(t[1]);
        tagx += static_cast<char>(0);
    }
    tagx += std::string("\0\0\0\1", 4);  // end of the table
    // The meta record names the last key of each record of entries.
    std::string geometry;
    geometry += static_cast<char>(lastKey.size());
    geometry += lastKey;
    Put16(geometry, static_cast<uint32_t>(index.size()));
    PadTo4(geometry);
    const std::size_t geometryAt = 192 + tagx.size();
    std::string meta = IndexHeader(0, static_cast<uint32_t>(geometryAt + geometry.size()), 1, book.encoding,
                                   static_cast<uint32_t>(index.size()), 1);
    meta += tagx + geometry + Idxt({geometryAt});
    return {meta, data, cncx};
}

}  // namespace

std::string ResolveFilepos(std::string html, const std::string& target) {
    const std::size_t placeholder = html.find("FILEPOS");
    if (placeholder == std::string::npos) return html;
    html.replace(placeholder, 7, "0000000000");
    const std::size_t at = html.find(target);
    if (at == std::string::npos) return html;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%010zu", at);
    html.replace(placeholder, 10, digits);
    return html;
}

MobiBook SampleBook() {
    MobiBook book;
    const std::string html =
        "<html><head><guide></guide></head><body>"
        "<h1>A Small Book</h1>"
        "<p>Contents: <a filepos=FILEPOS>Chapter Two</a></p>"
        "<mbp:pagebreak/>"
        "<h2>Chapter One</h2>"
        "<p>The first chapter begins with a picture.</p>"
        "<p><img recindex=\"00001\" alt=\"A red square\"></p>"
        "<p>Its last paragraph says goodbye to the reader.</p>"
        "<mbp:pagebreak/>"
        "<h2>Chapter Two</h2>"
        "<p>The second chapter is where the contents link leads.</p>"
        "</body></html>";
    book.html = ResolveFilepos(html, "<h2>Chapter Two</h2>");
    book.images.push_back(SolidJpeg(16, 16, 255, 0, 0));
    return book;
}

std::string MobiFileBytes(const MobiBook& book) {
    const std::size_t textRecords =
        std::max<std::size_t>(1, (book.html.size() + kTextRecordSize - 1) / kTextRecordSize);
    std::vector<std::string> records;
    const std::vector<std::string> index = book.index.empty() ? std::vector<std::string>{} : IndexRecords(book);
    // Text, then the index, then the images.
    const std::size_t indexRecord = textRecords + 1;
    const std::size_t firstImage = indexRecord + index.size();
    records.push_back(
        Record0(book, textRecords, firstImage, index.empty() ? kNotSet : static_cast<uint32_t>(indexRecord)));
    for (std::size_t i = 0; i < textRecords; ++i)
        records.push_back(book.html.substr(i * kTextRecordSize, kTextRecordSize));
    records.insert(records.end(), index.begin(), index.end());
    records.insert(records.end(), book.images.begin(), book.images.end());
    records.push_back(std::string("\xE9\x8E\x0D\x0A", 4));  // end of file
    std::string file = PalmDbHeader(book.title, records);
    for (const std::string& record : records) file += record;
    return file;
}

bool WriteMobiFile(const std::filesystem::path& file, const MobiBook& book) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << MobiFileBytes(book);
    out.close();
    return !out.fail();
}

std::string SolidJpeg(int width, int height, unsigned char red, unsigned char green, unsigned char blue) {
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), {red, green, blue});
    return JpegBytes(width, height, 90, [&row](int, uint8_t*) { return static_cast<const uint8_t*>(row.data()); });
}

}  // namespace testsupport
