// SPDX-License-Identifier: GPL-3.0-or-later
// Pdf2Epub's own page text reader against poppler's interpreter: for every page it reads,
// the text lines it hands on (characters, boxes, fonts, order) are the very ones poppler's
// make; every page it leaves to poppler is read as poppler reads it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <GfxState.h>
#include <poppler-config.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/EnvOverride.h"
#include "tests/support/EpubReader.h"
#include "tests/support/PdfFixture.h"
#include "tools/pdf2epub/ContentLexer.h"
#include "tools/pdf2epub/ImageStore.h"
#include "tools/pdf2epub/PdfDocument.h"

namespace {

// A font of the standard 14 with a ToUnicode map of its ASCII codes, one without a map, a
// Type 3 font, and two-byte CID fonts written across (like the renderer's) and down.
const char* kResources =
    "/Resources << /Font << /F1 5 0 R /NoMap 7 0 R /T3 8 0 R /V 10 0 R /H 13 0 R >> "
    "/ExtGState << /Plain 14 0 R /WithFont 15 0 R >> /XObject << /Im 16 0 R /Fm 17 0 R >> >>";

// Returns a ToUnicode CMap for one-byte codes. The bfrange starts at U+0020 for code 20, so each
// printable ASCII code maps to itself: <48> gives U+0048, "H". Codes outside 20 to 7E are in the
// codespace but have no mapping.
std::string ByteMap() {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Bytes def /CMapType 2 def\n"
           "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfrange <20> <7E> <0020> endbfrange\n"
           "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// The same mapping for codes two bytes long, so a string must hold four hex digits per character:
// <00480069> splits into 0048 and 0069 and reads "Hi". The fonts using it have an Identity
// encoding, so the code is also the CID that the width table is looked up by.
std::string TwoByteMap() {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Pairs def /CMapType 2 def\n"
           "1 begincodespacerange <0000> <FFFF> endcodespacerange\n1 beginbfrange <0020> <007E> <0020> endbfrange\n"
           "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// The objects from 5 on, the content streams after them (from 18 on).
std::vector<std::string> Objects(const std::vector<std::string>& contents, const std::string& contentEntries = "") {
    // Position decides the object number: the first entry is object 5, the thirteenth 17, and
    // kResources and the entries themselves refer to each other by these numbers. An entry added
    // or removed here shifts the later ones, the page contents at 18 included. In the CID font, /W
    // gives CID 72 ("H") width 722, 73 width 556 and 105 ("i") width 278; other CIDs get the
    // default 600.
    std::vector<std::string> objects = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
        fixture::StreamObject("", ByteMap()),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a 9 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
        "/Widths [600] /ToUnicode 6 0 R >>",
        fixture::StreamObject("", "600 0 0 0 500 500 d1 0 0 500 500 re f"),
        "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-V /DescendantFonts [11 0 R] "
        "/ToUnicode 12 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /DW 600 /W [72 [722 556] 105 [278]] >>",
        fixture::StreamObject("", TwoByteMap()),
        "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [11 0 R] "
        "/ToUnicode 12 0 R >>",
        "<< /Type /ExtGState /ca 0.5 /CA 0.5 /LW 2 >>",
        "<< /Type /ExtGState /Font [5 0 R 12] >>",
        fixture::StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8",
                              std::string("\x10\x80\x80\x10", 4)),
        fixture::StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 50] /Resources << /Font << /F1 5 0 R >> >>",
                              "BT /F1 10 Tf 0 10 Td (In a form) Tj ET"),
    };
    // The same dictionary entries go to every content stream, so with "/Filter /FlateDecode" each
    // string in contents must already be compressed.
    for (const std::string& content : contents) objects.push_back(fixture::StreamObject(contentEntries, content));
    return objects;
}

// Builds a document with one page and one content stream. pageExtra goes into the page's own
// dictionary, which is how the tests add /Rotate or /Annots.
std::string Pdf(const std::string& content, const std::string& pageExtra = "") {
    return fixture::PdfWithPage(std::string(kResources) + " /Contents 18 0 R " + pageExtra, Objects({content}));
}

// Everything a page's content holds, one line of text per line and picture.
std::string Describe(const pdf2epub::PageContent& page) {
    // Two readings are compared as these strings, so whatever is left out here goes unchecked by
    // the tests.
    std::string out;
    char buf[512];
    for (const auto& line : page.lines) {
        // 17 significant digits are enough to tell any two different doubles apart, so equal text
        // means equal coordinates, with no tolerance. The seven numbers take at most 24 characters
        // each and fit the buffer easily.
        std::snprintf(buf, sizeof buf,
                      "line %.17g %.17g %.17g %.17g size %.17g first %.17g second %.17g bold %d:", line.x0, line.x1,
                      line.top, line.bottom, line.size, line.firstWordWidth, line.secondWordX0, line.allBold);
        out += buf;
        // A run shows its text and then its flags as digits: a bold, upright run "Hi" with script
        // 0 gives " [Hi|100]". Run boundaries are part of the comparison too: the same words split
        // into other runs do not match.
        for (const auto& run : line.runs)
            out += " [" + run.text + "|" + std::to_string(run.bold) + std::to_string(run.italic) +
                   std::to_string(run.script) + "]";
        out += '\n';
    }
    // Pictures are told apart by hash and box, since each pass saves its pictures in a directory
    // of its own.
    for (const auto& image : page.images) {
        std::snprintf(buf, sizeof buf, "image %.17g %.17g %.17g %.17g %s\n", image.x0, image.y0, image.x1, image.y1,
                      image.hash.c_str());
        out += buf;
    }
    return out;
}

// The outcome of reading one PDF twice, filled in by ReadBoth.
struct Reading {
    std::string own, poppler;  // the first page read with the reader on, and off
    // Pages counted by the document as read by the own reader, in each pass. The -1 stays when the
    // document does not open, and so fails the tests' checks for 0 as well as for 1.
    int ownPages = -1, popplerOwnPages = -1;
    // Why the own reader last gave a page up, taken from the pass with the reader on, or why the
    // document did not open.
    std::string declined;
};

// Writes the PDF to a temporary folder and reads its first page twice, once per setting of the
// switch. The document is opened anew in each pass because the switch is read at opening; changing
// the variable on an open document would compare a reader with itself.
Reading ReadBoth(const std::string& pdf, pdf2epub::LineOrder order = pdf2epub::LineOrder::Reading) {
    support::TempDir dir;
    const std::string path = dir / "page.pdf";
    support::WriteFile(path, pdf);
    Reading r;
    for (const bool reader : {true, false}) {
        // Must come before Open, and lives to the end of the pass, so that the next pass starts
        // from the environment the test was given.
        EnvOverride turn("TOMEWRIGHT_PAGE_TEXT_READER", reader ? nullptr : "poppler");
        std::string reason;
        auto document = pdf2epub::PdfDocument::Open(path, reason);
        if (!document) {
            r.declined = "not opened: " + reason;
            return r;
        }
        pdf2epub::PageContent content;
        // Each pass stores into an empty directory, so pictures saved by the first cannot
        // influence the second.
        std::filesystem::create_directories(dir / (reader ? "own" : "poppler"));
        pdf2epub::ImageStore images(dir / (reader ? "own" : "poppler"));
        // A failed read is marked in the text, so a page that only one of the passes could read
        // makes the two strings differ, even when it holds no lines.
        const bool read = document->ReadPage(0, &images, content, order);
        (reader ? r.own : r.poppler) = (read ? "" : "unread\n") + Describe(content);
        (reader ? r.ownPages : r.popplerOwnPages) = document->PagesReadByOwnReader();
        // In the second pass the reader is off on purpose, so its reason would only hide the one
        // the tests ask about.
        if (reader) r.declined = document->LastDeclined();
    }
    return r;
}

// Makes a zlib stream, the format /FlateDecode expects. compressBound gives room for the worst
// case; compress then sets size to the bytes really written, and the rest is cut off so that no
// padding follows the stream.
std::string Compressed(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

}  // namespace

// Pages the reader covers: it reads them, and hands on exactly what poppler would.
TEST(PageTextReader, ReadsTheTextOperatorsAsPopplerDoes) {
    // Some cases in numbers. In TJ, numbers are thousandths of the font size, subtracted: at 12
    // points -120 moves right by 1.44 and 250 left by 3. "0 -12 TD" sets a leading of 12, so "two"
    // stands at 688 and T* puts "three" at 676. The odd hex digit at the end of 6C6C6F2 is padded
    // to 20, a space. In the renderer's case the two flips cancel out, and the font size becomes
    // 23 * 0.768 * 0.75 = 13.248.
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"a line", "BT /F1 12 Tf 72 720 Td (Hello world) Tj ET"},
        {"kerning and word gaps in TJ", "BT /F1 12 Tf 72 700 Td [(Hel) -120 (lo) 250 (wor) -2000 (ld) 40] TJ ET"},
        {"' and \" over a leading",
         "BT /F1 11 Tf 14 TL 72 700 Td (First line) Tj (Second line) ' 2 0.5 (Third line spaced) \" T* (Fourth) Tj "
         "ET"},
        {"TD sets the leading T* uses", "BT /F1 10 Tf 72 700 Td (one) Tj 0 -12 TD (two) Tj T* (three) Tj ET"},
        {"character and word spacing, scaling and rise",
         "BT /F1 12 Tf 72 700 Td 1.5 Tc 4 Tw 80 Tz (Spaced out words) Tj 5 Ts (raised) Tj 0 Ts 100 Tz 0 Tc 0 Tw "
         "(back) Tj ET"},
        {"a text matrix inside a transformed, saved state",
         "q 1 0 0 1 50 50 cm BT /F1 1 Tf 12 0 0 12 72 650 Tm (Scaled by the matrix) Tj ET Q "
         "BT /F1 12 Tf 72 600 Td (after the restore) Tj ET"},
        {"the renderer's way: a flipped page, two-byte glyphs placed one by one",
         "/Plain gs /Missing gs 0.75 0 0 -0.75 9.75 832.25 cm q q Q Q q 0.768 0 0 0.768 0 -1095.7 cm BT /H 23 Tf 1 0 0 "
         "-1 0 0 Tm "
         "448.8 -2000 Td <0048> Tj 10.75 0 Td <0069> Tj 24.3 0 Td <0048> Tj ET Q"},
        {"invisible text", "BT /F1 12 Tf 3 Tr 72 700 Td (invisible words) Tj 0 Tr ( visible) Tj ET"},
        {"numbers written every way",
         "BT /F1 12.3456789 Tf 72.123456789 700.987654321 Td (Precise) Tj .5 -.25 Td (Dots) Tj -0.000001 12. Td "
         "(x) Tj ET"},
        {"escapes in strings", "BT /F1 12 Tf 72 700 Td (Paren \\( \\) \\\\ \\101\\102 and a \\\nbreak) Tj ET"},
        {"hex strings with space and an odd digit", "BT /F1 12 Tf 72 700 Td <48 65 6C6C6F2> Tj ET"},
        {"paths, colours, states and comments around the text",
         "0.5 g 1 0 0 RG 2 w [3 1] 0 d 10 10 m 100 10 l S 20 20 80 80 re f /Plain gs % a comment\n"
         "/DeviceRGB cs 0 0 1 sc BT /F1 12 Tf 72 700 Td (After paths) Tj ET 0 0 m 5 5 l W n"},
        {"a show before any font, and a second font",
         "BT (nothing) Tj /F1 9 Tf 72 700 Td (small) Tj /H 20 Tf <0048> Tj ET"},
        {"a state left open at the end", "q q BT /F1 12 Tf 72 700 Td (open) Tj ET"},
        {"marked content without properties", "/Artifact BMC BT /F1 12 Tf 72 700 Td (marked) Tj ET EMC"},
        {"a picture between two texts, one that is not there",
         "BT /F1 12 Tf 72 700 Td (Above) Tj ET q 100 0 0 50 72 600 cm /Im Do Q /Missing Do BT /F1 12 Tf 72 580 Td "
         "(Below) Tj ET"},
    };
    // Equal results mean something only if two different readers made them, hence the page counts:
    // 1 with the reader on, 0 with it off. The search for "line" rules out two empty pages that
    // agree.
    for (const auto& c : cases) {
        const Reading r = ReadBoth(Pdf(c.content));
        EXPECT_EQ(r.ownPages, 1) << c.what << ": declined for " << r.declined;
        EXPECT_EQ(r.popplerOwnPages, 0) << c.what;
        EXPECT_EQ(r.own, r.poppler) << c.what;
        EXPECT_NE(r.own.find("line"), std::string::npos) << c.what << ": no text read";
        // The case also draws /Missing, which the resources do not have, so one picture is all
        // that can be expected.
        if (c.content.find("/Im Do") != std::string::npos) {
            EXPECT_NE(r.own.find("image"), std::string::npos) << c.what << ": the picture is missing";
        }
    }
}

// The same pages whatever carries them: compressed content, an array of streams (a token cut
// between two of them), a rotated page, a link, the order a table needs.
TEST(PageTextReader, ReadsContentHoweverItIsStored) {
    // Kept the same for most storage cases, so that what carries the text is the thing that
    // varies. It has a plain Tj and a TJ with a gap of 300 thousandths, 3.6 points at size 12.
    const std::string text = "BT /F1 12 Tf 72 700 Td (Stored) Tj 0 -20 Td [(Packed) -300 (words)] TJ ET";
    // With two streams, the boundary has to count as white space: glued together, 72 and 700 would
    // read as 72700 and leave Td one operand short. The drawn order case shows "right" at x 300
    // before "left" at x 100 on one baseline, so drawing order and left to right order disagree.
    const struct {
        const char* what;
        std::string pdf;
        pdf2epub::LineOrder order = pdf2epub::LineOrder::Reading;
    } cases[] = {
        {"compressed", fixture::PdfWithPage(std::string(kResources) + " /Contents 18 0 R",
                                            Objects({Compressed(text)}, "/Filter /FlateDecode"))},
        {"in two streams, the first ending on a number",
         fixture::PdfWithPage(std::string(kResources) + " /Contents [18 0 R 19 0 R]",
                              Objects({"BT /F1 12 Tf 72", "700 Td (Joined) Tj ET"}))},
        {"on a rotated page", Pdf(text, "/Rotate 90")},
        {"under a link",
         Pdf(text, "/Annots [<< /Type /Annot /Subtype /Link /Rect [72 690 200 720] /Border [0 0 0] >>]")},
        {"in drawn order", Pdf("BT /F1 12 Tf 300 700 Td (right) Tj -200 0 Td (left) Tj ET"),
         pdf2epub::LineOrder::Drawn},
    };
    for (const auto& c : cases) {
        const Reading r = ReadBoth(c.pdf, c.order);
        EXPECT_EQ(r.ownPages, 1) << c.what << ": declined for " << r.declined;
        EXPECT_EQ(r.own, r.poppler) << c.what;
        EXPECT_NE(r.own.find("line"), std::string::npos) << c.what << ": no text read";
    }
}

// What the reader does not cover goes to poppler, page by page, with the same result as
// with the reader turned off.
TEST(PageTextReader, LeavesToPopplerWhatItDoesNotCover) {
    // The reason is searched for in LastDeclined, so rewording a message in the reader can break a
    // case here. Several cases are near misses of covered ones: a stream break inside a string
    // instead of between tokens, a FreeText annotation instead of a link, a graphics state that
    // sets a font instead of /Plain. The form has text of its own, which would be lost if the
    // reader skipped it.
    const struct {
        const char* what;
        std::string pdf;
        const char* reason;  // a part of the reason given
    } cases[] = {
        {"a Type 3 font", Pdf("BT /T3 12 Tf 72 700 Td (aaa) Tj ET"), "Type 3"},
        {"a font without a ToUnicode map", Pdf("BT /NoMap 12 Tf 72 700 Td (Bold words) Tj ET"), "ToUnicode"},
        {"vertical writing", Pdf("BT /V 12 Tf 72 700 Td <00480069> Tj ET"), "vertical"},
        {"a form, which may draw text of its own", Pdf("BT /F1 12 Tf 72 700 Td (Caption) Tj ET q /Fm Do Q"), "form"},
        {"marked content with properties", Pdf("/Span /MC0 BDC BT /F1 12 Tf 72 700 Td (Span) Tj ET EMC"), "BDC"},
        {"a dictionary in the content",
         Pdf("/Span << /ActualText (Other) >> BDC BT /F1 12 Tf 72 700 Td (Span) Tj ET EMC"), "token"},
        {"a graphics state that sets a font", Pdf("/WithFont gs BT /F1 12 Tf 72 700 Td (Text) Tj ET"),
         "graphics state"},
        {"a pattern fill", Pdf("/Pattern cs /P1 scn BT /F1 12 Tf 72 700 Td (Patterned) Tj ET"), "pattern"},
        {"an unknown operator", Pdf("BT /F1 12 Tf 72 700 Td (Text) Tj ET 1 2 zz"), "unknown operator zz"},
        {"a restore without its save", Pdf("Q BT /F1 12 Tf 72 700 Td (Text) Tj ET"), "Q without"},
        {"an operator with too few operands", Pdf("BT /F1 12 Tf 700 Td (Text) Tj ET"), "Td operands"},
        {"a number with a plus sign", Pdf("BT /F1 12 Tf +72 700 Td (Text) Tj ET"), "token"},
        {"a string never closed", Pdf("BT /F1 12 Tf 72 700 Td (Text Tj ET"), "token"},
        {"a font that is not there", Pdf("BT /Missing 12 Tf 72 700 Td (Text) Tj ET"), "font"},
        {"an annotation with an appearance",
         Pdf("BT /F1 12 Tf 72 700 Td (Text) Tj ET",
             "/Annots [<< /Type /Annot /Subtype /FreeText /Rect [72 600 300 650] /Contents (Note) /DA (/F1 12 Tf) >>]"),
         "annotation"},
        {"a string that goes on in the next stream",
         fixture::PdfWithPage(std::string(kResources) + " /Contents [18 0 R 19 0 R]",
                              Objects({"BT /F1 12 Tf 72 700 Td (Split acr", "oss) Tj ET"})),
         "token"},
        {"content larger than a page of the renderer's could be",
         Pdf("BT /F1 12 Tf 72 700 Td (Text) Tj ET" + std::string(5 << 20, ' ') + "BT /F1 9 Tf 72 600 Td (End) Tj ET"),
         "too large"},
        {"compressed content cut short",
         fixture::PdfWithPage(
             std::string(kResources) + " /Contents 18 0 R",
             Objects({Compressed("BT /F1 12 Tf 72 700 Td (A string cut in two by the end) Tj ET").substr(0, 30)},
                     "/Filter /FlateDecode")),
         "token"},
    };
    // The reader is on in the first pass and still counts no page, so r.own is what the fallback
    // to poppler gives within the same document. It has to equal the pass where the reader was off
    // from the start.
    for (const auto& c : cases) {
        const Reading r = ReadBoth(c.pdf);
        EXPECT_EQ(r.ownPages, 0) << c.what;
        EXPECT_NE(r.declined.find(c.reason), std::string::npos) << c.what << ": " << r.declined;
        EXPECT_EQ(r.own, r.poppler) << c.what;
    }
}

// The lexer's edge cases: what it reads, and what it gives up on rather than guess.
TEST(PageTextReader, LexerTakesOnlyWhatItReadsExactly) {
    using Step = pdf2epub::ContentLexer::Step;
    // An array counts as one operand whatever it holds, so the TJ case expects 1. 99999999999 is
    // beyond a 32-bit integer. For End and Unsupported the last two columns are only fillers.
    const struct {
        const char* content;
        Step step;
        int operands;
        const char* op;
    } cases[] = {
        {"1 2 3 re", Step::Operator, 3, "re"},
        {"[(a) -20 <62>] TJ", Step::Operator, 1, "TJ"},
        {"/F1 12 Tf", Step::Operator, 2, "Tf"},
        {"true false null x", Step::Operator, 3, "x"},
        {"% only a comment", Step::End, 0, ""},
        {"1 2", Step::End, 0, ""},  // operands without an operator are dropped
        {"1.5-3 Td", Step::Unsupported, 0, ""},
        {"+1 Td", Step::Unsupported, 0, ""},
        {"/A#20B Tf", Step::Unsupported, 0, ""},
        {"[[1]] d", Step::Unsupported, 0, ""},
        {"<< >> BDC", Step::Unsupported, 0, ""},
        {"<4G> Tj", Step::Unsupported, 0, ""},
        {"99999999999 Tz", Step::Unsupported, 0, ""},
        {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 x", Step::Unsupported, 0, ""},
    };
    // A single call to Next is checked per case, on a fresh lexer, so no operands carry over from
    // the case before.
    for (const auto& c : cases) {
        pdf2epub::ContentLexer lexer;
        lexer.Reset(c.content);
        std::string_view op;
        const Step step = lexer.Next(op);
        EXPECT_EQ(step, c.step) << c.content;
        if (step == Step::Operator) {
            EXPECT_EQ(op, c.op) << c.content;
            EXPECT_EQ(lexer.OperandCount(), c.operands) << c.content;
        }
    }
    // Reals are made digit by digit, as poppler makes them, not rounded as strtod would.
    pdf2epub::ContentLexer lexer;
    lexer.Reset("337.734375 0.1 -.5 7 x");
    std::string_view op;
    ASSERT_EQ(lexer.Next(op), Step::Operator);
    // Repeats the digit by digit sum: 337, then 337 + 0.1 * 7, then 0.01 * 3 more, and so on. The
    // scale is itself a rounded product, so the order of these steps decides the last bits and
    // must stay as it is.
    double expected = 337;
    double scale = 0.1;
    for (char d : std::string("734375")) {
        expected = expected + scale * (d - '0');
        scale *= 0.1;
    }
    // Compared exactly, without a tolerance: a difference in the last bit could show up in the
    // coordinates, which are compared to 17 digits.
    EXPECT_EQ(lexer.Operand(0).number, expected);
    EXPECT_EQ(lexer.Operand(1).number, 0.1);
    // 0.1 * 5 rounds to exactly 0.5, so the plain literal is the right value for this digit by
    // digit sum.
    EXPECT_EQ(lexer.Operand(2).number, -0.5);
    // A number without a decimal point keeps its integer kind.
    EXPECT_EQ(lexer.Operand(3).kind, pdf2epub::ContentOperand::Kind::Int);
}

// Turned off, the reader reads nothing: every page is poppler's.
TEST(PageTextReader, CanBeTurnedOff) {
    // The count of 1 with the reader on shows that this page is one it covers, so the 0 that
    // follows comes from the switch and not from the content.
    const Reading r = ReadBoth(Pdf("BT /F1 12 Tf 72 720 Td (Hello) Tj ET"));
    EXPECT_EQ(r.ownPages, 1);
    EXPECT_EQ(r.popplerOwnPages, 0);
}

// poppler gives every graphics state one colour profile, made by the first state made, with
// no lock: readers making their first states side by side could each make it and free it
// twice. Opening a document, which happens before any reader starts, makes it. (CTest runs
// each test in a process of its own, where no earlier state has made it.)
TEST(PageTextReader, TheSharedColourProfileIsMadeBeforeAnyPageIsRead) {
#ifdef USE_CMS
    // The pointer is shared by the whole process. Once it is set, finding it set after Open would
    // prove nothing.
    if (GfxState::sRGBProfile != nullptr)
        GTEST_SKIP() << "an earlier test of this process made a state; CTest runs this test on its own";
    support::TempDir dir;
    const std::string path = dir / "page.pdf";
    support::WriteFile(path, fixture::MinimalPdf("/Title (T)", "Some text."));
    std::string reason;
    auto document = pdf2epub::PdfDocument::Open(path, reason);
    ASSERT_TRUE(document) << reason;
    // No page has been read at this point, so opening alone must have made the profile.
    EXPECT_NE(GfxState::sRGBProfile, nullptr);
#else
    GTEST_SKIP() << "poppler is built without colour management, so its states share no profile";
#endif
}
