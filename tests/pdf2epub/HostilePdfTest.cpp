// SPDX-License-Identifier: GPL-3.0-or-later
// Pdf2Epub on PDFs made to hurt it: images whose declared size is far beyond what their data
// holds, and runs under memory limits. Whatever happens, the tool ends with status 0 and an
// EPUB, or with status 1, one "Pdf2Epub: " line and nothing left beside the target.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PdfFixture.h"
#include "tests/support/EpubReader.h"
#include "tools/pdf2epub/CodedImageBounds.h"
#include "tools/pdf2epub/DeclaredSize.h"
#include "tests/support/StopProgram.h"

namespace fs = std::filesystem;

namespace {

std::string Deflate(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// Runs the tool with its address space limited to `megabytes`.
support::RunResult RunLimited(const std::string& pdf, const std::string& epub, unsigned megabytes) {
    return support::RunProgram(support::WithMemoryLimit(megabytes, {support::Pdf2EpubPath(), pdf, epub}));
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Either a good EPUB, or a failure of one line with nothing left but the PDF.
void ExpectSuccessOrCleanFailure(const support::TempDir& dir, const support::RunResult& r, const std::string& what) {
    if (r.exitCode == 0) {
        support::Epub epub(dir / "out.epub");
        EXPECT_TRUE(epub.Ok()) << what;
        EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"in.pdf", "out.epub"})) << what;
        return;
    }
    EXPECT_EQ(r.exitCode, 1) << what << ": " << r.output;
    EXPECT_EQ(r.output.rfind("Pdf2Epub: ", 0), 0u) << what << ": " << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << what << ": " << r.output;
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"in.pdf"}) << what;
}

// A progressive CMYK JPEG: not copied as it is, but decoded (with all its coefficients
// held in memory at once).
std::string ProgressiveCmykJpeg(int width, int height) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 4, 0x40);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    free(out);
    return jpeg;
}

// The same bytes with another size in the frame header.
std::string WithFrameSize(std::string jpeg, int width, int height) {
    size_t sof = jpeg.find("\xFF\xC2");
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

const char* const kCmykJpeg = "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode";

struct HostileImage {
    const char* what;
    std::string entries;
    std::string data;
};

std::vector<HostileImage> HostileImages() {
    const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
    return {
        // A few hundred bytes that claim 2 billion rows of 60000 pixels.
        {"tall and wide", "/Width 60000 /Height 2000000000 " + rgb, Deflate(std::string(1000, '\x80'))},
        // One row that alone would need gigabytes.
        {"one endless row", "/Width 2147483647 /Height 1 " + rgb, Deflate(std::string(1000, '\x40'))},
        // Rows of a sane width, but far more of them than the data holds.
        {"endless column", "/Width 1 /Height 2147483647 " + rgb, Deflate(std::string(3000, '\x20'))},
        // Uncompressed data that ends long before the declared size.
        {"short raw data", "/Width 40000 /Height 40000 /ColorSpace /DeviceGray /BitsPerComponent 8",
         std::string(500, '\x10')},
        // A JPEG of a few hundred bytes whose frame header claims 20000 x 20000 pixels (the
        // dictionary may say anything: the decoder goes by the frame header).
        {"JPEG frame beyond its data", std::string("/Width 16 /Height 16 ") + kCmykJpeg,
         WithFrameSize(ProgressiveCmykJpeg(16, 16), 20000, 20000)},
    };
}

}  // namespace

// Each hostile image costs no more than its data: the book is made, with its text, even
// within a memory limit far below what the declared sizes would take.
TEST(HostilePdf, DeclaredImageSizesBeyondTheDataAreNotTrusted) {
    for (const HostileImage& image : HostileImages()) {
        support::TempDir dir;
        support::WriteFile(dir / "in.pdf", fixture::PdfWithImage("Hello hostile world", image.entries, image.data));
        support::RunResult r = RunLimited(dir / "in.pdf", dir / "out.epub", 1024);
        EXPECT_FALSE(support::SanitizerReported(r.output)) << image.what << ": " << r.output;
        ASSERT_EQ(r.exitCode, 0) << image.what << ": " << r.output;
        support::Epub epub(dir / "out.epub");
        ASSERT_TRUE(epub.Ok()) << image.what;
        EXPECT_NE(epub.SpineText().find("Hello hostile world"), std::string::npos) << image.what;
        EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"in.pdf", "out.epub"})) << image.what;
    }
}

// Under ever tighter memory limits the tool succeeds or fails cleanly: never a crash, a
// second line of output or a hidden scratch folder left beside the target.
TEST(HostilePdf, MemoryLimitsEndInSuccessOrACleanFailure) {
    if (support::kAddressSanitizer) GTEST_SKIP() << "no memory limit can be set under AddressSanitizer";
    const std::string picture(64 * 64 * 3, '\x7F');
    const std::string pdf = fixture::PdfWithImage(
        "Hello limited world", "/Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8", picture);
    // From limits too small to load the program at all, upwards until the book is made.
    int failures = 0;
    bool made = false;
    for (unsigned megabytes = 16; megabytes <= 256 && !made; megabytes += 2) {
        support::TempDir dir;
        support::WriteFile(dir / "in.pdf", pdf);
        support::RunResult r = RunLimited(dir / "in.pdf", dir / "out.epub", megabytes);
        // Below some limit the system cannot even load the program: not the tool's doing.
        if (r.exitCode == 127 && r.output.find("error while loading shared libraries") != std::string::npos) continue;
        ExpectSuccessOrCleanFailure(dir, r, std::to_string(megabytes) + " MB");
        failures += r.exitCode != 0;
        made = r.exitCode == 0;
    }
    EXPECT_TRUE(made);
    EXPECT_GT(failures, 0);  // the smallest limits do fail, so the failure path was taken
}

// A stop request while the pages are read ends the tool with its one line and removes its
// hidden scratch folder beside the target.
TEST(HostilePdf, StopRequestLeavesNothing) {
    support::TempDir dir;
    {
        fixture::PdfWriter writer(dir / "in.pdf");
        for (int i = 0; i < 400; ++i)
            writer.Paragraph("Paragraph " + std::to_string(i) +
                             " of a long book, long enough to wrap over two lines "
                             "of the page, so that reading every page takes a while.");
        writer.Close();
    }
    const stoptest::StoppedRun run = stoptest::RunAndStop(
        {support::Pdf2EpubPath(), dir / "in.pdf", dir / "out.epub"},
        [&] { return stoptest::HasEntryStartingWith(dir.Path(), ".out.epub."); }, 60);
    ASSERT_TRUE(run.reached) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output, "Pdf2Epub: stopped on request; nothing was written\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"in.pdf"});
}

TEST(HostilePdf, JpegFrameSizeIsBoundByItsCodedBytes) {
    const std::string real = ProgressiveCmykJpeg(64, 48);
    const struct {
        const char* what;
        std::string bytes;
        size_t total;
        bool allowed;
    } cases[] = {
        {"a real picture", real, real.size(), true},
        {"a frame far larger than the data", WithFrameSize(real, 20000, 20000), real.size(), false},
        {"a large frame with data enough", WithFrameSize(real, 8000, 8000), 8000u * 8000u / 512, true},
        {"a large frame with a byte too few", WithFrameSize(real, 8000, 8000), 8000u * 8000u / 512 - 1, false},
        {"more pixels than ever decoded", WithFrameSize(real, 65000, 65000), size_t(1) << 40, false},
        {"no frame header", real.substr(0, 20), real.size(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf2epub::JpegWithinBounds(c.bytes, c.total), c.allowed) << c.what;
    int width = 0, height = 0;
    ASSERT_TRUE(pdf2epub::JpegFrameSize(real, width, height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
}

// A decoded JPEG of a sane size still reaches the book.
TEST(HostilePdf, OrdinaryDecodedJpegIsKept) {
    support::TempDir dir;
    support::WriteFile(dir / "in.pdf", fixture::PdfWithImage("Hello", std::string("/Width 64 /Height 48 ") + kCmykJpeg,
                                                             ProgressiveCmykJpeg(64, 48)));
    support::RunResult r = support::RunProgram({support::Pdf2EpubPath(), dir / "in.pdf", dir / "out.epub"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(support::Epub(dir / "out.epub").Count("OEBPS/images/"), 1);
}

namespace {

// A PDF whose trailer declares `objects` in place of its 8, and whose cross-reference table
// starts with the subsection `subsection` in place of "0 8"; its "/Size" starts `sizeAt`
// bytes into the file (0: wherever it falls).
std::string PdfDeclaring(const std::string& objects, const std::string& subsection, size_t sizeAt) {
    const char* entries = "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8";
    size_t padding = 256;
    std::string pdf = fixture::PdfWithImage("Hello", entries, std::string(padding, '\x80'));
    for (int tries = 0; sizeAt > 0 && pdf.rfind("/Size") != sizeAt && tries < 3; ++tries) {
        padding += sizeAt - pdf.rfind("/Size");
        pdf = fixture::PdfWithImage("Hello", entries, std::string(padding, '\x80'));
    }
    pdf.replace(pdf.rfind("/Size 8 "), 8, "/Size " + objects + " ");
    pdf.replace(pdf.rfind("xref\n0 8\n"), 9, "xref\n" + subsection + "\n");
    return pdf;
}

}  // namespace

// A declared object count the file cannot hold is refused before anything is set aside for
// it, wherever the declaration falls in the file; a plausible one is read.
TEST(HostilePdf, ImpossibleObjectCountIsRefused) {
    const struct {
        const char* what;
        std::string objects;
        std::string subsection;  // of the cross-reference table
        size_t sizeAt;
        bool refused;
    } cases[] = {
        {"the count it holds", "8", "0 8", 0, false},
        {"a few more than it holds", "40", "0 8", 0, false},
        {"sixteen million", "16777216", "0 8", 0, true},
        // The file is read in pieces of 64 KB: a declaration cut in two is read whole.
        {"sixteen million, cut after '/Si'", "16777216", "0 8", 65536 - 3, true},
        {"sixteen million, cut in its digits", "16777216", "0 8", 65536 - 8, true},
        {"sixteen million after much white space", std::string(70000, ' ') + "16777216", "0 8", 65536 - 100, true},
        // The table's subsections declare object numbers too.
        {"a subsection of sixteen million entries", "8", "0 16777216", 0, true},
        {"a subsection far beyond the file", "8", "16777208 8", 0, true},
    };
    for (const auto& c : cases) {
        support::TempDir dir;
        const std::string pdf = PdfDeclaring(c.objects, c.subsection, c.sizeAt);
        if (c.sizeAt > 0) {
            ASSERT_EQ(pdf.rfind("/Size"), c.sizeAt) << c.what;
        }
        support::WriteFile(dir / "in.pdf", pdf);
        support::RunResult r = RunLimited(dir / "in.pdf", dir / "out.epub", 256);
        EXPECT_FALSE(support::SanitizerReported(r.output)) << c.what << ": " << r.output;
        if (c.refused) {
            EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.output;
            EXPECT_NE(r.output.find("declares 16777216 objects, more than a file of"), std::string::npos)
                << c.what << ": " << r.output;
            EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"in.pdf"}) << c.what;
        } else {
            EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
        }
    }
}

// Only a trailer's /Size and a cross-reference stream's declare how many objects a file
// holds: the byte count of an embedded file's /Params is no such declaration, however large.
TEST(HostilePdf, OnlyTheTrailerAndCrossReferenceStreamsDeclareTheObjectCount) {
    const std::string sixteenMillion = "16777216";
    const struct {
        const char* what;
        std::string pdf;
        bool refused;
    } cases[] = {
        {"an embedded file's /Params /Size",
         fixture::PdfWithEmbeddedFile("Attached", "notes.txt", "/Params << /Size " + sixteenMillion + " >>", "notes"),
         false},
        {"a /Size nested in the trailer",
         [&] {
             std::string pdf = fixture::MinimalPdf("/Title (T)", "Nested");
             pdf.replace(pdf.rfind("/Root"), 0, "/Extra << /Size " + sixteenMillion + " >> ");
             return pdf;
         }(),
         false},
        {"an ordinary object's /Size",
         [&] {
             std::string pdf = fixture::MinimalPdf("/Title (T) /Size " + sixteenMillion, "Info");
             return pdf;
         }(),
         false},
        {"a cross-reference stream's /Size",
         fixture::PdfWithPage(
             "/Resources << >>",
             {fixture::StreamObject("/Type /XRef /Size " + sixteenMillion + " /W [1 2 1]", std::string(8, '\0'))}),
         true},
        {"the trailer's /Size after a string left open",
         [&] {
             std::string pdf = fixture::MinimalPdf("/Title (Never closed", "Open");
             pdf.replace(pdf.rfind("/Size "), 8, "/Size " + sixteenMillion + " ");
             return pdf;
         }(),
         true},
    };
    for (const auto& c : cases) {
        support::TempDir dir;
        support::WriteFile(dir / "in.pdf", c.pdf);
        support::RunResult r = RunLimited(dir / "in.pdf", dir / "out.epub", 256);
        const bool refusedForSize = r.output.find("declares " + sixteenMillion + " objects") != std::string::npos;
        EXPECT_EQ(refusedForSize, c.refused) << c.what << ": " << r.output;
        if (!c.refused) {
            EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
        }
    }
}

namespace {

// The largest count `bytes` declares, read as a file.
long long DeclaredIn(const std::string& bytes) {
    return pdf2epub::LargestDeclaredSize(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
}

}  // namespace

// Stream data is passed over quickly, up to each byte after an r, a j or an f; a trailer,
// an object or a table after it is found wherever its word ends: in stream data full of
// those letters, at the very start of a 64 KB piece of the file, or a byte or two either side.
TEST(HostilePdf, DeclaredCountsAfterStreamDataAreFoundWhereverTheyEnd) {
    // Bytes such as a picture's: every value, the letters r, j and f often among them.
    std::string data;
    for (int i = 0; data.size() < 70000; ++i) data += static_cast<char>(i % 7 == 0 ? "rjf"[i % 3] : (i * 37) & 0xFF);
    const struct {
        const char* what;
        std::string tail;  // what follows the stream data
        std::string word;  // the word of the tail put at a piece's edge
        long long declared;
    } kinds[] = {
        {"a trailer", "\nendstream\nendobj\ntrailer\n<< /Size 4321 >>\n", "trailer", 4321},
        {"a cross-reference stream", "\nendstream\nendobj\n9 0 obj\n<< /Type /XRef /Size 5432 >>\nendobj\n", " obj",
         5432},
        {"a table", "\nendstream\nendobj\nxref\n0 6543\n", "xref", 6543},
        {"nothing", "\nendstream\nendobj\n", "endobj", 0},
    };
    constexpr long kPiece = 64 * 1024;
    const std::string head = "%PDF-1.4\n1 0 obj\n<< /Length 99 >>\nstream\n";
    for (const auto& kind : kinds) {
        // The byte that ends the word: at the piece's start, or up to two bytes either side.
        const long wordEnd = static_cast<long>(kind.tail.find(kind.word) + kind.word.size());
        for (long shift = -2; shift <= 2; ++shift) {
            const long dataBytes = kPiece + shift - static_cast<long>(head.size()) - wordEnd;
            const std::string file = head + data.substr(0, static_cast<size_t>(dataBytes)) + kind.tail;
            ASSERT_EQ(file.find(kind.word, static_cast<size_t>(kPiece - 40)) + kind.word.size(),
                      static_cast<size_t>(kPiece + shift));
            EXPECT_EQ(DeclaredIn(file), kind.declared) << kind.what << ", shifted " << shift;
        }
        // Far from any piece's edge, after much data too.
        EXPECT_EQ(DeclaredIn(head + data + data + kind.tail), kind.declared) << kind.what;
    }
}
