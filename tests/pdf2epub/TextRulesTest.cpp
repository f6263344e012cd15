// SPDX-License-Identifier: GPL-3.0-or-later
// The small rules the reflow depends on, each checked on a table of cases.
#include <gtest/gtest.h>

#include <glib.h>

#include "tools/pdf2epub/ChapterWriter.h"
#include "tools/pdf2epub/Converter.h"
#include "tools/pdf2epub/EpubPackage.h"
#include "tools/pdf2epub/FlowBuilder.h"
#include "tools/pdf2epub/ImageStore.h"
#include "tools/pdf2epub/PageFurniture.h"
#include "tools/pdf2epub/TextLines.h"
#include "tools/pdf2epub/TreeChapters.h"
#include "tools/pdf2epub/XmlText.h"
#include "tests/support/EpubReader.h"
#include "tests/support/TempDir.h"

using namespace pdf2epub;

TEST(TextRules, LineJoins) {
    // Holds "co-operation" and "cooperation" together, so the "co-" row has evidence for both
    // spellings, while "interesting" appears only whole and "to-day" only with its hyphen.
    std::unordered_set<std::string> known = {"interesting", "co-operation", "cooperation", "to-day"};
    struct Case {
        std::string before, after, joined;
    };
    // The "1850-" and "Mary-" rows have no joined form in `known` either, so they keep the hyphen
    // and gain no space. Only the first row expects a space.
    const Case cases[] = {
        {"plain", "next", "plain next"},
        {"inter-", "esting", "interesting"},   // the document spells it whole
        {"well-", "known", "well-known"},      // never seen whole: the hyphen is the word's
        {"co-", "operation", "co-operation"},  // seen both ways: keep what was printed
        {"to-", "day", "to-day"},
        {"soft\xC2\xAD", "ware", "software"},            // soft hyphen only exists at the break
        {"inter\xE2\x80\x90", "esting", "interesting"},  // U+2010 hyphen
        {"1850-", "1851", "1850-1851"},
        {"Mary-", "Anne", "Mary-Anne"},
        {"word\xE2\x80\x94", "word", "word\xE2\x80\x94word"},  // em dash
        {"and/", "or", "and/or"},
        {"-", "dash", "-dash"},
    };
    for (const Case& c : cases) {
        // JoinSeparator needs a copy it can change. A separator can only add text, so "inter-" and
        // "esting" give "interesting" only if the call also takes the hyphen off `before`.
        std::string before = c.before;
        std::string sep = JoinSeparator(before, c.after, known);
        EXPECT_EQ(before + sep + c.after, c.joined) << c.before << " | " << c.after;
    }
}

TEST(TextRules, XmlEscaping) {
    // The explicit length of 15 carries the string past its embedded NUL; built from the bare
    // literal it would end after "nul". Control characters vanish without a substitute, so the C1
    // row keeps both spaces around the gap, but a tab turns into a space.
    const std::pair<std::string, std::string> cases[] = {
        {"a & b < c > d \"e\"", "a &amp; b &lt; c &gt; d &quot;e&quot;"},
        {std::string("bell\x07 nul\0 esc\x1b", 15), "bell nul esc"},
        {"tab\there", "tab here"},
        {"\xEF\xAC\x81nd \xEF\xAC\x82ow", "find flow"},  // ligatures spelt out
        {"bad \xC3 byte", "bad \xEF\xBF\xBD byte"},      // broken UTF-8 replaced
        {"c1 \xC2\x85 control", "c1  control"},
        {"\xE2\xBD\xA9", "\xE7\x99\xBD"},  // a CJK radical becomes the ideograph
        {"caf\xC3\xA9 \xE6\x9D\x8E", "caf\xC3\xA9 \xE6\x9D\x8E"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(XmlEscape(in), out) << in;
}

TEST(TextRules, PageFurnitureShapes) {
    // The whole text has to have the shape of a page number: "12" passes, while "12 apples" and
    // "Chapter 1" do not, although both contain a number.
    const std::pair<const char*, bool> numbers[] = {
        {"12", true},         {"- 12 -", true},
        {"Page 7", true},     {"page 7 of 300", true},
        {"xiv", true},        {"\xE2\x80\x94 3 \xE2\x80\x94", true},
        {"12 apples", false}, {"Chapter 1", false},
        {"", false},
    };
    for (auto& [text, expected] : numbers) EXPECT_EQ(LooksLikePageNumber(text), expected) << text;
    // Case, repeated spaces and the digits themselves drop out of a signature, so the same running
    // head on pages 14 and 15 compares equal.
    EXPECT_EQ(FurnitureSignature("The Tale  of 2 Cities  14"), "the tale of # cities #");
    // A Roman numeral gives the same "#" as digits do, so front matter numbering matches too.
    EXPECT_EQ(FurnitureSignature("XIV"), "#");
}

// The words a document is learnt to spell, ASCII ones lowered without glib: each word of
// the lines is kept lowered exactly as glib lowers it, letters with their marks, inner
// hyphens kept, numbers and outer hyphens not words.
TEST(TextRules, LearntWordsAreLoweredAsGlibLowersThem) {
    LayoutProfile profile;
    FlowRecorder sink;
    FlowBuilder flow(profile, sink);
    const std::string lines[] = {
        "Hello WORLD, well-Known x-Ray. I",
        "\xC3\x89"
        "COLE Stra\xC3\x9F"
        "e \xC4\xB0stanbul \xC7\x85"
        "emal",  // École Straße İstanbul ǅemal
        "caf\xC3\xA9 na\xC3\xAFve A\xCC\x81"
        "b \xF0\x9D\x90\x80"
        "Z",  // composed, combining, non-BMP
        "1850-1851 -dash- end- Q",
        "PACK my BOX with FIVE dozen LIQUOR jugs JAZZ",  // every ASCII letter, in both cases
    };
    const std::vector<std::string> words = {
        "Hello",
        "WORLD",
        "well-Known",
        "x-Ray",
        "I",
        "\xC3\x89"
        "COLE",
        "Stra\xC3\x9F"
        "e",
        "\xC4\xB0stanbul",
        "\xC7\x85"
        "emal",
        "caf\xC3\xA9",
        "na\xC3\xAFve",
        "A\xCC\x81"
        "b",
        "\xF0\x9D\x90\x80"
        "Z",
        "dash",
        "end",
        "Q",
        "PACK",
        "my",
        "BOX",
        "with",
        "FIVE",
        "dozen",
        "LIQUOR",
        "jugs",
        "JAZZ",
    };
    for (const std::string& line : lines) flow.LearnWords(line);
    std::unordered_set<std::string> expected;
    for (const std::string& word : words) {
        gchar* lower = g_utf8_strdown(word.c_str(), static_cast<gssize>(word.size()));
        expected.insert(lower);
        g_free(lower);
    }
    EXPECT_EQ(flow.KnownWords(), expected);
    EXPECT_EQ(flow.KnownWords().count("well-known"), 1u);
    EXPECT_EQ(flow.KnownWords().count("i"), 1u);
}

TEST(TextRules, LanguageTags) {
    // Underscores become hyphens and letter case stays. A malformed tag is not repaired: "fr-"
    // falls back to "en", not to "fr".
    const std::pair<const char*, const char*> cases[] = {
        {"en", "en"}, {"de-AT", "de-AT"}, {"zh_Hant_TW", "zh-Hant-TW"}, {"", "en"},
        {"x", "en"},  {"en US", "en"},    {"\"><script>", "en"},        {"fr-", "en"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(NormalizeLanguage(in), out) << in;
}

TEST(TextRules, FontStyleFromName) {
    // The six letters and plus sign are the prefix PDF gives to subset fonts; it must not hide the
    // style.
    EXPECT_TRUE(IsBoldFontName("ABCDEF+DejaVuSerif-Bold"));
    EXPECT_TRUE(IsItalicFontName("DejaVuSerif-BoldItalic"));
    EXPECT_TRUE(IsItalicFontName("Helvetica-Oblique"));
    EXPECT_FALSE(IsBoldFontName("DejaVuSerif"));
    EXPECT_FALSE(IsItalicFontName("DejaVuSerif-Bold"));
}

TEST(TextRules, LinesFromCharacterBoxes) {
    // "Ab cd\nEf" with "cd" bold; boxes 10 units wide on two rows.
    std::string text = "Ab cd\nEf";
    std::vector<CharBox> boxes;
    // Six boxes for five visible characters: the newline has one too, at 60 to 70, which keeps box
    // indexes equal to text indexes.
    for (int i = 0; i < 6; ++i) boxes.push_back({10.0 + 10 * i, 100, 20.0 + 10 * i, 112});
    for (int i = 0; i < 2; ++i) boxes.push_back({20.0 + 10 * i, 120, 30.0 + 10 * i, 132});
    // Both ends of a range are inclusive: 0 to 2 covers "Ab " with its space, and 3 to 5 covers
    // "cd" and the newline.
    std::vector<FontRange> fonts = {{0, 2, "Serif", 12}, {3, 5, "Serif-Bold", 12}, {6, 7, "Serif", 10}};
    auto lines = BuildTextLines(text, boxes, fonts);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Text(), "Ab cd");
    ASSERT_EQ(lines[0].runs.size(), 2u);
    EXPECT_EQ(lines[0].runs[0].text, "Ab ");
    EXPECT_TRUE(lines[0].runs[1].bold);
    EXPECT_DOUBLE_EQ(lines[0].x0, 10);
    // The right edge of "d", at index 4: 20 + 10 * 4 = 60. The newline's box, ending at 70, must
    // not widen the line.
    EXPECT_DOUBLE_EQ(lines[0].x1, 60);
    // "Ab" alone, from 10 to 30, without the space after it.
    EXPECT_DOUBLE_EQ(lines[0].firstWordWidth, 20);
    EXPECT_DOUBLE_EQ(lines[0].size, 12);
    EXPECT_EQ(lines[1].Text(), "Ef");
    EXPECT_DOUBLE_EQ(lines[1].size, 10);
    EXPECT_DOUBLE_EQ(lines[1].top, 120);
}

// A line's size is the size most of its visible characters have, the smallest of sizes
// with as many; each line of a page counts its own characters only.
TEST(TextRules, LineSizeIsTheMostCommonOneAndTheSmallestOnATie) {
    struct Case {
        std::vector<double> sizes;  // of each character of the line, in order
        double size;
    };
    const Case cases[] = {
        {{12, 12, 12, 12, 12, 12, 12, 12}, 12},
        {{10, 10, 12, 12}, 10},
        {{12, 12, 10, 10}, 10},
        {{12, 12, 12, 10, 10}, 12},
        {{9, 14, 11, 14, 11, 9}, 9},
        {{11}, 11},
        {{14, 14, 8, 8, 8}, 8},
    };
    // All lines on one page, a long one first, so that what one line counted cannot
    // carry into the next.
    std::string text;
    std::vector<CharBox> boxes;
    std::vector<FontRange> fonts;
    double y = 100;
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const int index = static_cast<int>(boxes.size());
            text += static_cast<char>('a' + i);
            boxes.push_back(
                {10.0 + 10 * static_cast<double>(i), y - c.sizes[i], 20.0 + 10 * static_cast<double>(i), y});
            fonts.push_back({index, index, "Serif", c.sizes[i]});
        }
        text += '\n';
        boxes.push_back({});
        y += 20;
    }
    const auto lines = BuildTextLines(text, boxes, fonts);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t l = 0; l < lines.size(); ++l) EXPECT_DOUBLE_EQ(lines[l].size, cases[l].size) << "line " << l;
}

// Pictures are named by the SHA-256 of their bytes (a JPEG kept as it is) or of their pixels
// with the size and format before them, so that a book's pictures keep their names.
TEST(TextRules, PicturesAreNamedByTheSha256OfWhatTheyHold) {
    support::TempDir dir;
    ImageStore store(dir.Path());
    std::string ramp = "\xFF\xD8";
    for (int r = 0; r < 300; ++r)
        for (int b = 0; b < 256; ++b) ramp += static_cast<char>(b);
    ramp += "\xFF\xD9";
    // Digests made by another implementation of SHA-256.
    const std::pair<std::string, std::string> jpegs[] = {
        {"\xFF\xD8\xFF\xD9", "32461d5bd1773012acef0ba15636752949bd7c2ce50f9172159d9f56cf0dd9af"},
        {ramp, "95efd698c116b0b862412c48dd48da7d04b64b0f8daade04bd0cc8c4d52a41df"},
    };
    for (const auto& [bytes, digest] : jpegs) {
        std::string hash;
        EXPECT_EQ(store.StoreJpeg(bytes, hash), "images/img_" + digest.substr(0, 16) + ".jpg");
        EXPECT_EQ(hash, digest);
    }
    // Pixels: glib's SHA-256 over the same width, height, format and rows, the padding at the
    // end of each row left out.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 3, 2);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int i = 0; i < stride * 2; ++i) data[i] = static_cast<unsigned char>(i * 29 + 7);
    cairo_surface_mark_dirty(surface);
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    const int header[3] = {3, 2, CAIRO_FORMAT_RGB24};
    g_checksum_update(sum, reinterpret_cast<const guchar*>(header), sizeof header);
    for (int y = 0; y < 2; ++y) g_checksum_update(sum, data + y * stride, 3 * 4);
    const std::string expected = g_checksum_get_string(sum);
    g_checksum_free(sum);
    EXPECT_EQ(PixelHash(surface), expected);
    cairo_surface_destroy(surface);
}

TEST(Package, ContentsDepthFollowsHeadingLevels) {
    struct Case {
        std::vector<int> levels, depths;
    };
    // Depths start at 1 and grow by at most one per entry, whatever the levels do. In {1, 3, 3, 1}
    // the first 3 goes one below the 1, and the second stays beside it at depth 2.
    const Case cases[] = {
        {{1, 2, 3, 2, 1}, {1, 2, 3, 2, 1}},
        {{2, 3, 2, 3}, {1, 2, 1, 2}},  // no level 1 at all
        {{1, 3, 3, 1}, {1, 2, 2, 1}},  // a level skipped
        {{3, 1, 2}, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<TocEntry> toc;
        for (int l : c.levels) toc.push_back(TocEntry{l, "t", "x.xhtml"});
        EXPECT_EQ(TocDepths(toc), c.depths);
    }
}

TEST(Package, ChaptersSplitAtTopHeadingsAndBeforeTheSizeLimit) {
    support::TempDir dir;
    ChapterWriter writer(dir.Path(), "Book", "en", 2000);
    auto heading = [](int level, const std::string& t) {
        Block b;
        b.kind = Block::Kind::Heading;
        b.level = level;
        b.runs = {TextRun{t}};
        return b;
    };
    auto para = [](int n) {
        Block b;
        b.runs = {TextRun{std::string(n, 'w')}};
        return b;
    };
    writer.Emit(heading(1, "Part One"));
    writer.Emit(heading(2, "Chapter 1"));  // right after its part: same file
    writer.Emit(para(100));
    writer.Emit(heading(2, "Chapter 2"));  // after body text: a new file
    writer.Emit(para(100));
    writer.Emit(heading(3, "Scene"));                    // a lower level never splits
    for (int i = 0; i < 8; ++i) writer.Emit(para(700));  // long chapter: continues in further files
    ASSERT_TRUE(writer.Finish());
    auto& files = writer.Files();
    ASSERT_GE(files.size(), 4u);
    EXPECT_EQ(files[0].href, "text/ch0001.xhtml");
    ASSERT_EQ(writer.Toc().size(), 4u);
    EXPECT_EQ(writer.Toc()[1].href, "text/ch0001.xhtml#h2");
    EXPECT_EQ(writer.Toc()[2].href, "text/ch0002.xhtml#h3");
    EXPECT_EQ(writer.Toc()[3].href, "text/ch0002.xhtml#h4");
    for (auto& f : files) EXPECT_LT(std::filesystem::file_size(f.filePath), 2000u + 800u) << f.href;
}

TEST(Package, AChaptersNumberAndTheTitleBelowItShareOneEntry) {
    struct Case {
        std::vector<std::pair<int, std::string>> blocks;  // level 0: a paragraph
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {{{2, "IV"}, {3, "The Tearoom"}, {0, "text"}}, {"IV: The Tearoom"}},
        {{{2, "12."}, {3, "Flowers"}}, {"12: Flowers"}},
        {{{2, "IV"}, {0, "text"}, {3, "The Tearoom"}}, {"IV", "The Tearoom"}},  // body text between
        {{{2, "IV"}, {2, "V"}}, {"IV", "V"}},                                   // not below it
        {{{1, "Part One"}, {2, "Chapter"}}, {"Part One", "Chapter"}},           // not a bare number
        {{{2, "IV"}, {3, "The Tearoom"}, {4, "Scene"}}, {"IV: The Tearoom", "Scene"}},
    };
    for (const Case& c : cases) {
        support::TempDir dir;
        ChapterWriter writer(dir.Path(), "Book", "en");
        for (const auto& [level, text] : c.blocks) {
            Block b;
            b.kind = level > 0 ? Block::Kind::Heading : Block::Kind::Paragraph;
            b.level = level;
            b.runs = {TextRun{text}};
            writer.Emit(b);
        }
        ASSERT_TRUE(writer.Finish());
        std::vector<std::string> titles;
        for (const TocEntry& e : writer.Toc()) titles.push_back(e.title);
        EXPECT_EQ(titles, c.titles) << c.blocks.front().second;
    }
}
