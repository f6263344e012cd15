#include "tests/support/MobiBookWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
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
    std::string exth = "EXTH";
    Put32(exth, static_cast<uint32_t>(12 + records.size()));
    Put32(exth, count);
    exth += records;
    PadTo4(exth);
    return exth;
}

// Record 0: PalmDOC header, MOBI header, EXTH, then the full title.
std::string Record0(const MobiBook& book, std::size_t textRecords, std::size_t firstImageRecord) {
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
    Put32(r, 65001);                                   // UTF-8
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
    Put16(r, 0);        // no trailing entries after the text records
    Put32(r, kNotSet);  // no contents index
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
    records.push_back(Record0(book, textRecords, textRecords + 1));
    for (std::size_t i = 0; i < textRecords; ++i)
        records.push_back(book.html.substr(i * kTextRecordSize, kTextRecordSize));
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
