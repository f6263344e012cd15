// SPDX-License-Identifier: GPL-3.0-or-later
// The EPUB's entries are compressed on several threads before libzip writes the archive.
// These tests hold the archive to the one libzip writes when it compresses every entry
// itself, one after another: the same bytes but for the entries' times.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/pdf2epub/EpubPackage.h"
#include "tests/support/TempDir.h"

using namespace pdf2epub;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}
uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// The archive with every entry's modification time and date blanked, in its local header and
// in the central directory; false where the archive's records cannot be followed.
bool WithoutTimes(std::string& zip) {
    size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > zip.size()) return false;
    const uint16_t count = Le16(zip, end + 10);
    size_t at = Le32(zip, end + 16);
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || Le32(zip, at) != 0x02014b50) return false;
        const size_t local = Le32(zip, at + 42);
        if (local + 30 > zip.size() || Le32(zip, local) != 0x04034b50) return false;
        zip.replace(at + 12, 4, 4, '\0');
        zip.replace(local + 10, 4, 4, '\0');
        at += 46 + Le16(zip, at + 28) + Le16(zip, at + 30) + Le16(zip, at + 32);
    }
    return true;
}

// What libzip writes when it is given the same entries, in the same order, to compress itself:
// the generated documents as buffers (taken from `epub`), the chapters and pictures as files.
std::string LibzipsOwnArchive(const std::string& epub, const PackageContents& contents, const std::string& path) {
    int code = 0;
    zip_t* in = zip_open(epub.c_str(), ZIP_RDONLY, &code);
    zip_t* out = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!in || !out) return {};
    std::vector<std::string> texts;
    texts.reserve(16);
    const zip_int64_t entries = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const std::string name = zip_get_name(in, static_cast<zip_uint64_t>(i), 0);
        const ContentFile* file = nullptr;
        const StoredImage* image = nullptr;
        for (auto& f : contents.files)
            if ("OEBPS/" + f.href == name) file = &f;
        for (auto& im : contents.images)
            if ("OEBPS/" + im.href == name) image = &im;
        zip_source_t* source;
        if (file || image) {
            source = zip_source_file(out, (file ? file->filePath : image->filePath).c_str(), 0, 0);
        } else {
            zip_stat_t st;
            zip_stat_index(in, static_cast<zip_uint64_t>(i), 0, &st);
            std::string text(st.size, '\0');
            zip_file_t* f = zip_fopen_index(in, static_cast<zip_uint64_t>(i), 0);
            if (!f || zip_fread(f, text.data(), st.size) != static_cast<zip_int64_t>(st.size)) return {};
            zip_fclose(f);
            texts.push_back(std::move(text));
            source = zip_source_buffer(out, texts.back().data(), texts.back().size(), 0);
        }
        const zip_int64_t index = zip_file_add(out, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) return {};
        if (name == "mimetype" || image)
            zip_set_file_compression(out, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_discard(in);
    if (zip_close(out) != 0) return {};
    return ReadAll(path);
}

// Text that compresses as books do, with `size` bytes drawn from a small vocabulary.
std::string Prose(size_t size, unsigned seed) {
    static const char* const words[] = {
        "the ", "time ",    "traveller ",         "said ", "<p>", "</p>\n", "of ", "and ",
        "a ",   "machine ", "\xc3\xa9t\xc3\xa9 ", "which "};
    std::mt19937 random(seed);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html><body>";
    while (text.size() < size) text += words[random() % std::size(words)];
    text.resize(size);
    return text;
}

struct Book {
    const char* label;
    std::vector<size_t> chapterSizes;  // one chapter file each, in spine order
    size_t pictures;
    bool bookStyleSheet;
};

}  // namespace

TEST(Package, EntriesCompressedSideBySideAreTheOnesLibzipWrites) {
    const Book books[] = {
        {"one chapter", {3000}, 0, false},
        {"many chapters of every size", {}, 3, true},
        // Larger than the slice a compressor takes at a time.
        {"a chapter of several megabytes", {3 << 20, 700, 1}, 1, false},
        {"an empty chapter and an empty book style sheet", {0, 4000, 0}, 0, true},
    };
    for (const Book& book : books) {
        SCOPED_TRACE(book.label);
        TempDir dir;
        PackageContents contents;
        contents.metadata = {
            "Title", "Author", "en", "urn:uuid:00000000-0000-4000-8000-000000000000", "2026-01-01T00:00:00Z", {}};
        contents.hasBookStyleSheet = book.bookStyleSheet;
        std::vector<size_t> sizes = book.chapterSizes;
        if (sizes.empty())
            for (unsigned i = 0; i < 60; ++i) sizes.push_back((i * 7919u) % 90000u + (i % 5 == 0 ? 0 : 200));
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string href = "text/ch" + std::to_string(1000 + i) + ".xhtml";
            const std::string path = dir / ("ch" + std::to_string(i));
            WriteAll(path, Prose(sizes[i], static_cast<unsigned>(i)));
            contents.files.push_back({"ch" + std::to_string(i), href, path});
            contents.toc.push_back({1, "Chapter " + std::to_string(i + 1), href});
        }
        for (size_t i = 0; i < book.pictures; ++i) {
            const std::string path = dir / ("im" + std::to_string(i));
            WriteAll(path, "\xff\xd8\xff\xe0" + Prose(20000, static_cast<unsigned>(100 + i)));
            ::chmod(path.c_str(), i % 2 ? 0600 : 0644);  // a file's mode goes into its entry
            contents.images.push_back(
                {"im" + std::to_string(i), "images/im" + std::to_string(i) + ".jpg", "image/jpeg", path, 10, 10});
        }
        if (!contents.files.empty()) ::chmod(contents.files.front().filePath.c_str(), 0640);
        if (book.bookStyleSheet) contents.bookStyleSheet = "";

        const std::string epub = dir / "book.epub";
        std::string error;
        ASSERT_TRUE(WriteEpub(epub, contents, nullptr, error)) << error;
        std::string ours = ReadAll(epub);
        std::string theirs = LibzipsOwnArchive(epub, contents, dir / "libzip.epub");
        ASSERT_FALSE(theirs.empty());
        ASSERT_TRUE(WithoutTimes(ours));
        ASSERT_TRUE(WithoutTimes(theirs));
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs) << "the archives differ beyond their entries' times";
    }
}

// A chapter that cannot be read fails the writing as it does when libzip reads it itself:
// with the reason libzip gives, and no file left behind.
TEST(Package, AChapterThatCannotBeReadFailsAsLibzipReportsIt) {
    TempDir dir;
    PackageContents contents;
    contents.metadata = {"Title", "", "en", "urn:uuid:00000000-0000-4000-8000-000000000000", "2026-01-01T00:00:00Z",
                         {}};
    for (int i = 0; i < 12; ++i) {
        const std::string path = dir / ("ch" + std::to_string(i));
        if (i != 7) WriteAll(path, Prose(30000, static_cast<unsigned>(i)));  // the eighth is missing
        contents.files.push_back({"ch" + std::to_string(i), "text/ch" + std::to_string(i) + ".xhtml", path});
    }
    // The reason libzip gives for the missing file when it is handed it directly.
    std::string expected;
    {
        int code = 0;
        zip_t* zip = zip_open((dir / "reference.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(zip, nullptr);
        zip_source_t* source = zip_source_file(zip, contents.files[7].filePath.c_str(), 0, 0);
        if (!source) {
            expected = "cannot add OEBPS/" + contents.files[7].href + " to the EPUB: " + zip_strerror(zip);
            zip_discard(zip);
        } else {
            ASSERT_GE(zip_file_add(zip, "x", source, 0), 0);
            ASSERT_NE(zip_close(zip), 0);
            expected = std::string("cannot write the EPUB: ") + zip_strerror(zip);
            zip_discard(zip);
        }
    }
    const std::string epub = dir / "book.epub";
    std::string error;
    EXPECT_FALSE(WriteEpub(epub, contents, nullptr, error));
    EXPECT_EQ(error, expected);
    struct stat st;
    EXPECT_NE(::stat(epub.c_str(), &st), 0) << "a failed EPUB was left behind";
}

// A request to stop, made before the writing, is honoured: nothing is written.
TEST(Package, AStopRequestedBeforeTheWritingWritesNothing) {
    TempDir dir;
    PackageContents contents;
    contents.metadata = {"Title", "", "en", "urn:uuid:00000000-0000-4000-8000-000000000000", "2026-01-01T00:00:00Z",
                         {}};
    for (int i = 0; i < 8; ++i) {
        const std::string path = dir / ("ch" + std::to_string(i));
        WriteAll(path, Prose(200000, static_cast<unsigned>(i)));
        contents.files.push_back({"ch" + std::to_string(i), "text/ch" + std::to_string(i) + ".xhtml", path});
    }
    std::atomic<bool> cancel{true};
    const std::string epub = dir / "book.epub";
    std::string error;
    EXPECT_FALSE(WriteEpub(epub, contents, &cancel, error));
    struct stat st;
    EXPECT_NE(::stat(epub.c_str(), &st), 0);
}
