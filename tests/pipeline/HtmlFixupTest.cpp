// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML image fix-up: the byte rules of the rewrite, and the files it reads and writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pipeline/HtmlFixup.h"
#include "pipeline/ImageLayer.h"
#include "tests/support/DecodedJpeg.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace std::string_literals;

namespace {

// 1x1 GIFs: a red pixel, and the same pixel marked transparent.
const std::string kRedGif = testsupport::SolidGif(1, 1, 255, 0, 0);
const std::string kTransparentGif = testsupport::SolidGif(1, 1, 255, 0, 0, true);

struct RewriteCase {
    const char* page;
    const char* expected;
    std::vector<std::string> gifs;
};

TEST(ReplaceGifSources, RewritesExactlyTheGifValues) {
    const RewriteCase cases[] = {
        {"<img src=\"a.gif\">", "<img src=\"__a.jpg\">", {"a.gif"}},
        {"<img src=\"a.GIF\">", "<img src=\"__a.jpg\">", {"a.gif"}},
        {"src=\"a.png\" src=\"a.Gif\"", "src=\"a.png\" src=\"a.Gif\"", {}},
        {"src=\"x.gif.png\"", "src=\"__x.jpg.png\"", {"x.gif.png"}},
        {"src=\"a.gif.GIF\"", "src=\"__a.jpg.jpg\"", {"a.gif.gif"}},
        {"src=\"images/a.gif\"", "src=\"__images/a.jpg\"", {"images/a.gif"}},
        {"src=\"http://h/a.gif\"", "src=\"__http://h/a.jpg\"", {"http://h/a.gif"}},
        {"src=\"\"", "src=\"\"", {}},
        {"SRC=\"a.gif\" src='a.gif' src = \"a.gif\"", "SRC=\"a.gif\" src='a.gif' src = \"a.gif\"", {}},
        {"src=\"a.gif", "src=\"a.gif", {}},
        {"src=\"a.png\" <p>src=\"b.gif\"", "src=\"a.png\" <p>src=\"__b.jpg\"", {"b.gif"}},
        {"src=\"a.gif\"src=\"a.gif\"", "src=\"__a.jpg\"src=\"__a.jpg\"", {"a.gif", "a.gif"}},
        // A value that is itself "src=" ends where the next attribute's value begins.
        {"src=\"src=\"a.gif\"", "src=\"src=\"__a.jpg\"", {"a.gif"}},
        {"<a href=\"b.gif\">", "<a href=\"b.gif\">", {}},
        {"", "", {}},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.page);
        std::string text = c.page;
        std::vector<std::string> gifs = {"kept"};
        ReplaceGifSources(text, gifs);
        EXPECT_EQ(c.expected, text);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.gifs.begin(), c.gifs.end());
        EXPECT_EQ(expected, gifs);
    }
}

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// The colour of the one pixel of a JPEG written by the fix-up; -1s when the file is not a
// 1 x 1 JPEG.
Rgb JpegPixel(const std::string& path) {
    const testsupport::RgbPicture picture = testsupport::DecodeJpeg(ReadFile(path));
    EXPECT_EQ(1, picture.width) << path;
    EXPECT_EQ(1, picture.height) << path;
    if (picture.rgb.size() < 3) return {};
    return {picture.rgb[0], picture.rgb[1], picture.rgb[2]};
}

bool Near(Rgb colour, int r, int g, int b) {
    return std::abs(colour.r - r) < 24 && std::abs(colour.g - g) < 24 && std::abs(colour.b - b) < 24;
}

TEST(FixHtmlImages, GifBecomesAReadableJpeg) {
    TempDir dir("tw-fixup");
    WriteFile(dir / "red.gif", kRedGif);
    WriteFile(dir / "clear.GIF", kTransparentGif);
    WriteFile(dir / "book.html", "<img src=\"red.gif\"/>\r\n<img src=\"clear.GIF\"/>\r\n");

    std::string rewritten = FixHtmlImages(dir / "book.html");
    EXPECT_EQ(dir / "new_book.html", rewritten);
    EXPECT_EQ("<img src=\"__red.jpg\"/>\r\n<img src=\"__clear.jpg\"/>\r\n", ReadFile(rewritten));
    EXPECT_TRUE(Near(JpegPixel(dir / "__red.jpg"), 255, 0, 0));
    // "clear.GIF" is looked for as clear.gif, which does not exist on this file system.
    EXPECT_FALSE(std::filesystem::exists(dir / "__clear.jpg"));
    // The first tool's files are left as they were.
    EXPECT_EQ(kRedGif, ReadFile(dir / "red.gif"));
    EXPECT_EQ("<img src=\"red.gif\"/>\r\n<img src=\"clear.GIF\"/>\r\n", ReadFile(dir / "book.html"));
}

TEST(ImageFile, TransparencyBecomesWhiteAndNonImagesAreRefused) {
    TempDir dir("tw-image");
    WriteFile(dir / "clear.gif", kTransparentGif);
    WriteFile(dir / "text.gif", "not an image at all");
    ImageFile image;
    ASSERT_TRUE(image.Load(dir / "clear.gif"));
    ASSERT_TRUE(image.SaveJpeg(dir / "clear.jpg"));
    EXPECT_TRUE(Near(JpegPixel(dir / "clear.jpg"), 255, 255, 255));

    EXPECT_FALSE(image.Load(dir / "text.gif"));
    EXPECT_TRUE(image.IsNull());
    EXPECT_FALSE(image.SaveJpeg(dir / "text.jpg"));
    EXPECT_FALSE(image.Load(dir / "missing.gif"));
}

// Pages on disk: what the rewritten page holds, and which JPEG copies appear.
struct PageCase {
    const char* name;
    std::string page;
    std::vector<std::string> gifFiles;  // written beside the page (paths relative to it)
    std::string expectedPage;
    std::vector<std::string> jpegFiles;  // expected afterwards, relative to the page's folder
};

TEST(FixHtmlImages, PagesOnDisk) {
    const PageCase cases[] = {
        {"no src at all: a byte-for-byte copy",
         "<p>\x01\xff\r\nplain</p>\n\0tail"s,
         {},
         "<p>\x01\xff\r\nplain</p>\n\0tail"s,
         {}},
        {"empty page", "", {}, "", {}},
        {"a .png that is really a GIF is not touched", "src=\"a.png\"", {"a.png"}, "src=\"a.png\"", {}},
        {"x.gif.png is converted under __x.jpg.png",
         "src=\"x.gif.png\"",
         {"x.gif.png"},
         "src=\"__x.jpg.png\"",
         {"__x.jpg.png"}},
        {"the same GIF twice",
         "src=\"a.gif\" src=\"a.gif\"",
         {"a.gif"},
         "src=\"__a.jpg\" src=\"__a.jpg\"",
         {"__a.jpg"}},
        {"a folder in the value without a __ folder", "src=\"img/a.gif\"", {"img/a.gif"}, "src=\"__img/a.jpg\"", {}},
        {"a folder in the value with a __ folder",
         "src=\"img/b.gif\"",
         {"img/b.gif", "__img/keep.gif"},
         "src=\"__img/b.jpg\"",
         {"__img/b.jpg"}},
        {"non-ASCII bytes pass into the path",
         "src=\"caf\xc3\xa9 \xe6\x9c\x88.gif\"",
         {"caf\xc3\xa9 \xe6\x9c\x88.gif"},
         "src=\"__caf\xc3\xa9 \xe6\x9c\x88.jpg\"",
         {"__caf\xc3\xa9 \xe6\x9c\x88.jpg"}},
        {"a file that is not an image is skipped", "src=\"bad.gif\"", {}, "src=\"__bad.jpg\"", {}},
        {"a missing GIF is skipped", "src=\"gone.gif\"", {}, "src=\"__gone.jpg\"", {}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("tw-fixup");
        for (const std::string& gif : c.gifFiles) {
            std::filesystem::create_directories(std::filesystem::path(dir / gif).parent_path());
            WriteFile(dir / gif, kRedGif);
        }
        WriteFile(dir / "bad.gif", "GIF89a but nothing after");
        WriteFile(dir / "page.html", c.page);

        std::string rewritten = FixHtmlImages(dir / "page.html");
        EXPECT_EQ(dir / "new_page.html", rewritten);
        EXPECT_EQ(c.expectedPage, ReadFile(rewritten));
        EXPECT_EQ(c.page, ReadFile(dir / "page.html"));
        for (const std::string& jpeg : c.jpegFiles) EXPECT_TRUE(Near(JpegPixel(dir / jpeg), 255, 0, 0)) << jpeg;
        // Nothing else appears: the folder holds the page, its copy, the GIFs and the JPEGs.
        size_t expectedTopLevel = 3;  // page.html, new_page.html, bad.gif
        std::set<std::string> top;
        for (const std::string& gif : c.gifFiles) top.insert(gif.substr(0, gif.find('/')));
        for (const std::string& jpeg : c.jpegFiles) top.insert(jpeg.substr(0, jpeg.find('/')));
        EXPECT_EQ(expectedTopLevel + top.size(), ListFolder(dir.Path()).size());
    }
}

// Values that point outside the page's folder are rewritten in the page but never read
// or written: nothing appears beside the page's folder or at the absolute place.
TEST(FixHtmlImages, ValuesOutsideThePageFolderAreNotConverted) {
    TempDir root("tw-fixup");
    std::string folder = root / "html";
    std::filesystem::create_directories(folder + "/__..");
    std::filesystem::create_directories(folder + "/sub");
    WriteFile(root / "secret.gif", kRedGif);
    std::string absolute = root / "secret.gif";
    WriteFile(folder + "/page.html", "src=\"../secret.gif\" src=\"" + absolute + "\" src=\"sub/../../secret.gif\"");

    std::string rewritten = FixHtmlImages(folder + "/page.html");
    EXPECT_EQ("src=\"__../secret.jpg\" src=\"__" + absolute.substr(0, absolute.size() - 4) +
                  ".jpg\" src=\"__sub/../../secret.jpg\"",
              ReadFile(rewritten));
    EXPECT_EQ((std::set<std::string>{"html", "secret.gif"}), ListFolder(root.Path()));
    EXPECT_TRUE(ListFolder(folder + "/__..").empty());
    EXPECT_TRUE(ListFolder(folder + "/sub").empty());
}

TEST(FixHtmlImages, UnreadablePageStillGivesTheRewrittenPath) {
    TempDir dir("tw-fixup");
    std::string rewritten = FixHtmlImages(dir / "missing.html");
    EXPECT_EQ(dir / "new_missing.html", rewritten);
    EXPECT_TRUE(std::filesystem::exists(rewritten));
    EXPECT_EQ("", ReadFile(rewritten));
}

// However often a picture is referenced, it is converted once; and a stop asked for
// between two pictures converts nothing more.
TEST(ConvertGifImages, EachDistinctPictureOnceAndStopBetweenPictures) {
    TempDir dir("tw-fixup");
    std::vector<std::string> references;
    for (int i = 0; i < 3000; ++i) references.push_back(std::string("p") + std::to_string(i % 3) + ".gif");
    for (int i = 0; i < 3; ++i) WriteFile(dir / (std::string("p") + std::to_string(i) + ".gif"), kRedGif);

    std::atomic<int> asked{0};
    ConvertGifImages(dir.Path(), references, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(3, asked.load());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Near(JpegPixel(dir / ("__p" + std::to_string(i) + ".jpg")), 255, 0, 0));

    TempDir stopped("tw-fixup");
    for (int i = 0; i < 3; ++i) WriteFile(stopped / (std::string("p") + std::to_string(i) + ".gif"), kRedGif);
    ConvertGifImages(stopped.Path(), references, [] { return false; });
    EXPECT_EQ(3u, ListFolder(stopped.Path()).size());  // the GIFs alone
}

// On as many threads as the caller gives, fewer or more than there are pictures: each
// distinct picture converted once, every one of them.
TEST(ConvertGifImages, AnyNumberOfThreadsConvertsEachPictureOnce) {
    for (const size_t threads : {size_t{1}, size_t{3}, size_t{40}}) {
        TempDir dir("tw-fixup");
        std::vector<std::string> references;
        for (int i = 0; i < 200; ++i) references.push_back("p" + std::to_string(i % 20) + ".gif");
        for (int i = 0; i < 20; ++i) WriteFile(dir / ("p" + std::to_string(i) + ".gif"), kRedGif);
        std::atomic<int> asked{0};
        ConvertGifImages(
            dir.Path(), references,
            [&] {
                ++asked;
                return true;
            },
            threads);
        EXPECT_EQ(20, asked.load()) << threads << " threads";
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(Near(JpegPixel(dir / ("__p" + std::to_string(i) + ".jpg")), 255, 0, 0))
                << threads << " threads";
    }
}

}  // namespace
