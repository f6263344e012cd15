/*
 * Builds a complete Mobipocket file, and images that are little more than headers, as byte strings
 * in memory. The markup is cut into text records, a header record goes in front, and the images
 * and an end marker follow; the database header and a table of offsets are then written ahead of
 * them all. The parts must agree on the number of text records, because it decides where the
 * images begin. Put16 and Put32 overwrite bytes that already exist, so a buffer gets its full size
 * before its fields are filled.
 */
#include "tests/tools/MobiFixture.h"

#include <algorithm>
#include <cstdint>

namespace tooltest {

namespace {

constexpr std::size_t kTextRecordSize = 4096;
constexpr uint32_t kNone = 0xFFFFFFFF;

// Writes the high byte first, so 0x1234 becomes 12 34. Higher bits are dropped, and the string
// must already reach past at + 1.
void Put16(std::string& out, std::size_t at, uint32_t value)
{
    out[at] = static_cast<char>(value >> 8);
    out[at + 1] = static_cast<char>(value);
}

void Put32(std::string& out, std::size_t at, uint32_t value)
{
    Put16(out, at, value >> 16);
    Put16(out, at + 2, value & 0xFFFF);
}

// Record 0: the PalmDOC header (no compression, no encryption) and a MOBI header of 232
// bytes without EXTH, followed by the full name.
std::string FirstRecord(const MobiBookSpec& spec, std::size_t textRecords)
{
    constexpr std::size_t kMobiHeaderLength = 232;
    std::string record(16 + kMobiHeaderLength, '\0');
    Put16(record, 0, 1);  // no compression
    Put32(record, 4, static_cast<uint32_t>(spec.markup.size()));
    Put16(record, 8, static_cast<uint32_t>(textRecords));
    Put16(record, 10, kTextRecordSize);
    record.replace(16, 4, "MOBI");
    Put32(record, 20, kMobiHeaderLength);
    Put32(record, 24, 2);      // a book
    Put32(record, 28, 65001);  // UTF-8
    Put32(record, 32, 0x1234);
    Put32(record, 36, 6);
    for (std::size_t at = 40; at < 80; at += 4)
        Put32(record, at, kNone);  // no indexes
    // Record 0 is the header and the text takes 1 to n, so with two text records the first image
    // is record 3.
    const uint32_t firstNonText = static_cast<uint32_t>(textRecords + 1);
    Put32(record, 80, firstNonText);
    // The offset of the full name. It is right only while the title isn't appended yet and the
    // record ends at 248.
    Put32(record, 84, static_cast<uint32_t>(record.size()));
    Put32(record, 88, static_cast<uint32_t>(spec.title.size()));
    Put32(record, 92, 9);  // English
    Put32(record, 104, 6);
    Put32(record, 108, spec.images.empty() ? kNone : firstNonText);
    for (std::size_t at = 164; at < 180; at += 4)
        Put32(record, at, at == 164 ? kNone : 0);  // no DRM
    Put16(record, 192, 1);
    Put16(record, 194, static_cast<uint32_t>(textRecords + spec.images.size()));
    Put32(record, 196, 1);
    for (std::size_t at = 200; at < 248; at += 4)
        Put32(record, at, kNone);
    // Has to follow the loop above, which also fills this field with kNone.
    Put32(record, 240, 0);  // no trailing entries after the text records
    record += spec.title;
    // Adds at least two zeros and ends the title on a multiple of four before them: a title of 5
    // bytes gives 253, so 3 + 2 zeros.
    record.append(2 + (4 - record.size() % 4) % 4, '\0');
    return record;
}

}  // namespace

std::string MakeMobiBook(const MobiBookSpec& spec)
{
    std::vector<std::string> records;
    // Rounds up, so 4097 bytes take two records; empty markup still gets one, an empty one.
    const std::size_t textRecords = std::max<std::size_t>(1, (spec.markup.size() + kTextRecordSize - 1) / kTextRecordSize);
    records.push_back(FirstRecord(spec, textRecords));
    for (std::size_t i = 0; i < textRecords; ++i)
        records.push_back(spec.markup.substr(std::min(spec.markup.size(), i * kTextRecordSize), kTextRecordSize));
    records.insert(records.end(), spec.images.begin(), spec.images.end());
    records.push_back(std::string("\xE9\x8E\x0D\x0A", 4));  // end of file

    std::string book(78, '\0');
    // The database name is left empty: a book without a title has none anywhere.
    book.replace(0, spec.title.size() < 31 ? spec.title.size() : 31, spec.title.substr(0, 31));
    book.replace(60, 8, "BOOKMOBI");
    // One more than the highest record id: four records have the ids 0, 2, 4 and 6, and this is 7.
    Put32(book, 68, static_cast<uint32_t>(2 * records.size() - 1));
    Put16(book, 76, static_cast<uint32_t>(records.size()));
    // The first record starts after the header, 8 bytes per table entry and the two zero bytes
    // appended below; four records give 112.
    std::size_t offset = 78 + 8 * records.size() + 2;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string entry(8, '\0');
        Put32(entry, 0, static_cast<uint32_t>(offset));
        Put32(entry, 4, static_cast<uint32_t>(2 * i) & 0xFFFFFF);
        book += entry;
        offset += records[i].size();
    }
    book.append(2, '\0');
    for (const std::string& record : records)
        book += record;
    return book;
}

std::string PngHeader(unsigned width, unsigned height)
{
    // The length is given because the literal contains zero bytes, at which a plain conversion
    // would stop.
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (const unsigned value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png += static_cast<char>(value >> shift);
    png += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA
    png += std::string(4, '\0');             // CRC (not checked by the header reader)
    png += std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return png;
}

std::string GifHeader(unsigned width, unsigned height)
{
    std::string gif = "GIF89a";
    // Unlike PNG, the low byte comes first, and only 16 bits of each side are kept.
    gif += {static_cast<char>(width), static_cast<char>(width >> 8), static_cast<char>(height),
            static_cast<char>(height >> 8), 0, 0, 0};
    gif += std::string("\x2C\0\0\0\0", 5);  // image descriptor at 0,0 ...
    gif += {static_cast<char>(width), static_cast<char>(width >> 8), static_cast<char>(height),
            static_cast<char>(height >> 8), 0};
    gif += std::string("\x02\x02\x44\x01\0\x3B", 6);  // one tiny LZW block, then the trailer
    return gif;
}

}  // namespace tooltest
