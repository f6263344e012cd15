// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes small Mobipocket books for tests that need *a* book rather than a particular one:
// a PalmDB file with record 0 (PalmDOC header, MOBI header, EXTH metadata), uncompressed text
// records holding the HTML, the image records, and the end-of-file record.
//
// The HTML uses the old Mobipocket forms: `<a filepos=NNNNNNNNNN>` links to a byte offset of
// the text, `<img recindex="00001">` shows the first image record.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// An entry of the book's contents index: its depth (1 at the top), its title and the text it
// leads to (its first occurrence in the HTML is the entry's place).
struct IndexEntry {
    int depth = 1;
    std::string title;
    std::string target;
};

struct MobiBook {
    std::string title = "A Small Book";
    std::string author = "A. Writer";
    std::string language = "en";      // stored as the book's language; empty for none
    std::string html;                 // the text, UTF-8
    std::vector<std::string> images;  // the image records' bytes; recindex 1 is the first
    // Further EXTH records (type, raw bytes), after the author, title and language.
    std::vector<std::pair<uint32_t, std::string>> exth{};
    uint32_t encoding = 65001;        // 65001 UTF-8, 1252 Windows-1252 (then html and titles are in it)
    std::vector<IndexEntry> index{};  // the contents index; none when empty
};

// A book with a title page, two chapters (h1/h2 headings), a contents link from the first
// page to the second chapter, and one JPEG image shown in the first chapter.
MobiBook SampleBook();

// The whole file.
std::string MobiFileBytes(const MobiBook& book);
// Writes the file; false when it cannot be written.
bool WriteMobiFile(const std::filesystem::path& file, const MobiBook& book);

// A baseline JPEG of one colour.
std::string SolidJpeg(int width, int height, unsigned char red, unsigned char green, unsigned char blue);

// Replaces the first "FILEPOS" in `html` by the ten-digit byte offset of `target` in it;
// the offset is taken after the replacement (both are ten characters long).
std::string ResolveFilepos(std::string html, const std::string& target);

}  // namespace testsupport
