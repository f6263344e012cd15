// SPDX-License-Identifier: GPL-3.0-or-later
// The link record a PDF carries, read by Pdf2Epub as the untrusted input it is: records that
// lie about positions, lengths and counts, and records that unpack to far more than the page
// could hold, end in a book without links (or a clean failure) quickly and in little memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "tests/support/PdfFixture.h"
#include "tests/support/EpubReader.h"
#include "tools/pagerecord/TextPlaces.h"

namespace {

// The page's text, and its comparable text: 27 characters.
const std::string kPageText = "Tea was mentioned here and there";
const std::string kHeader = "tomewright-links 2 27\n";

// `line` repeated until the data holds `bytes`, compressed as it is made.
std::string DeflatedRepeat(const std::string& head, const std::string& line, size_t bytes) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
    std::string chunk = head;
    size_t made = 0;
    char buffer[1 << 16];
    for (bool last = false; !last;) {
        while (chunk.size() < (1 << 20) && made + chunk.size() < bytes) chunk += line;
        made += chunk.size();
        last = made >= bytes;
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(chunk.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        chunk.clear();
    }
    deflateEnd(&z);
    return out;
}

std::string Repeat(const std::string& line, size_t times) {
    std::string out;
    out.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i) out += line;
    return out;
}

struct RecordCase {
    const char* what;
    std::string streamEntries;  // "/Filter /FlateDecode" for compressed data
    std::string data;
    bool damaged;  // refused as a whole (Pdf2Epub says so with -v)
};

std::vector<RecordCase> Cases() {
    return {
        {"a sound record", "", kHeader + "T 15 hereandthere\nL 0 3 0 0 tea\n", false},
        {"a link length that wraps past the end of memory", "",
         kHeader + "T 15 hereandthere\nL 0 18446744073709551610 0 0 tea\n", true},
        {"a length that runs past the text", "", kHeader + "T 15 hereandthere\nL 20 8 0 20 tionedhereandthere\n", true},
        {"a position past the end", "", kHeader + "T 999999 hereandthere\nL 0 3 0 0 tea\n", true},
        {"a number too large for any position", "", kHeader + "T 99999999999999999999999 x\n", true},
        {"more targets than the text has places", "",
         kHeader + Repeat("T 0 teawasmentionedhereandthere\n", 100) + "L 0 3 0 0 tea\n", true},
        {"a text far longer than one page holds", "", "tomewright-links 2 1000000000\n" + Repeat("T 5 x\n", 20000),
         true},
        {"keys of 3,000 characters", "",
         "tomewright-links 2 40000\n" + Repeat("T 0 " + std::string(3000, 'k') + "\n", 20000), true},
        {"a compressed record that unpacks to 400 MB", "/Filter /FlateDecode",
         DeflatedRepeat(kHeader, "T 0 teawasmentionedhereandthere\n", 400u << 20), true},
        {"a compressed record of millions of short entries", "/Filter /FlateDecode",
         DeflatedRepeat("tomewright-links 2 50000\n", "T 49999 e\n", 20u << 20), true},
    };
}

}  // namespace

TEST(LinkRecordInPdf, HostileRecordsEndQuicklyInLittleMemory) {
    for (const RecordCase& c : Cases()) {
        support::TempDir dir;
        support::WriteFile(dir / "in.pdf",
                           fixture::PdfWithEmbeddedFile(kPageText, pagerecord::kEmbeddedName, c.streamEntries, c.data));
        const support::RunResult r = support::RunMeasured(
            support::WithMemoryLimit(256, {support::Pdf2EpubPath(), "-v", dir / "in.pdf", dir / "out.epub"}),
            dir / "figures");
        std::printf("%-50s exit %d, %.2f s, peak %ld MB\n", c.what, r.exitCode, r.seconds, r.peakKb / 1024);
        EXPECT_FALSE(support::SanitizerReported(r.output)) << c.what << ": " << r.output;
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << c.what << ": " << r.output;
        // A sanitized debug build is many times slower and larger than the release build the
        // bounds are meant for.
        if (!support::kAddressSanitizer) {
            EXPECT_LT(r.seconds, 5.0) << c.what;
            EXPECT_LT(r.peakKb, 256 * 1024) << c.what;
        }
        EXPECT_EQ(r.output.find("link record is damaged") != std::string::npos, c.damaged)
            << c.what << ": " << r.output;
        if (r.exitCode != 0) continue;
        const std::string text = support::Epub(dir / "out.epub").SpineText();
        EXPECT_NE(text.find("here and there"), std::string::npos) << c.what << ": " << text;
        // Only the sound record puts its link in; a damaged one puts in nothing.
        EXPECT_EQ(support::Occurrences(text, "<a href="), c.damaged ? 0 : 1) << c.what;
    }
}

namespace {

struct GrowthCase {
    const char* what;
    std::string paragraph;  // the body of one <p>
    int links;              // links the book must keep
};

std::string LongParagraph(size_t bytes) {
    std::string text = "It begins here <a href=\"#end\">with a link</a> to the end. ";
    for (int n = 1; text.size() < bytes; ++n)
        text += "Sentence " + std::to_string(n) + " of one long paragraph goes on. ";
    return text;
}

std::string ParagraphOfLinks(int links) {
    std::string text;
    for (int n = 1; n <= links; ++n) text += "<a href=\"#end\">" + std::to_string(n) + "</a> ";
    return text;
}

}  // namespace

// Placing links costs memory in proportion to the text and the links: a long paragraph with
// one link, and a paragraph of nothing but links, each at two sizes, through the real wrapper
// and Pdf2Epub under the memory limit the converter gives its tools.
TEST(LinkRecordInPdf, MemoryGrowsWithTheParagraphAndItsLinks) {
    const std::string tools = PDF2EPUB_TOOL_DIR;
    if (!std::filesystem::exists(tools + "/wkhtmltopdf")) GTEST_SKIP() << "the wkhtmltopdf wrapper is not built";
    const GrowthCase cases[] = {
        {"one link in a 100 KB paragraph", LongParagraph(100 << 10), 1},
        {"one link in a 200 KB paragraph", LongParagraph(200 << 10), 1},
        {"10,000 links in one paragraph", ParagraphOfLinks(10000), 10000},
        {"20,000 links in one paragraph", ParagraphOfLinks(20000), 20000},
    };
    std::vector<long> peaks;
    for (const GrowthCase& c : cases) {
        support::TempDir dir;
        support::WriteFile(dir / "page.html",
                           "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                           "<title>Growth</title></head><body><p>" +
                               c.paragraph + "</p><p id=\"end\">The end.</p></body></html>\n");
        const auto render = support::RunProgram({tools + "/wkhtmltopdf", "--page-width", "148", "--page-height", "210",
                                                 dir / "page.html", dir / "page.pdf"});
        ASSERT_EQ(render.exitCode, 0) << c.what << ": " << render.output;
        const auto r = support::RunMeasured(
            support::WithMemoryLimit(768, {support::Pdf2EpubPath(), dir / "page.pdf", dir / "book.epub"}),
            dir / "figures");
        std::printf("%-34s exit %d, %.2f s, peak %ld MB\n", c.what, r.exitCode, r.seconds, r.peakKb / 1024);
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
        EXPECT_EQ(support::Occurrences(support::Epub(dir / "book.epub").SpineText(), "<a href="), c.links) << c.what;
        peaks.push_back(r.peakKb);
    }
    // Twice the text, or twice the links, at most twice the memory.
    EXPECT_LE(peaks[1], 2 * peaks[0]);
    EXPECT_LE(peaks[3], 2 * peaks[2]);
}
