// SPDX-License-Identifier: GPL-3.0-or-later
// The small books of the test writer, read back with libmobi as every reader of ours does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>
#include <unistd.h>

#include <gif_lib.h>
#include <mobi.h>

#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestImages.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

struct MobiDataFree {
    void operator()(MOBIData* m) const { mobi_free(m); }
};
struct MobiRawmlFree {
    void operator()(MOBIRawml* r) const { mobi_free_rawml(r); }
};

std::string Take(char* value) {
    std::string out = value ? value : "";
    std::free(value);
    return out;
}

// The book written to a file and read back: its metadata, its one HTML part and resources.
class WrittenBook : public testing::Test {
protected:
    void Load(const MobiBook& book) {
        m_file = fs::temp_directory_path() / ("tomewright-mobiwriter-" + std::to_string(getpid()) + ".mobi");
        ASSERT_TRUE(WriteMobiFile(m_file, book));
        m_data.reset(mobi_init());
        ASSERT_EQ(mobi_load_filename(m_data.get(), m_file.c_str()), MOBI_SUCCESS);
        EXPECT_FALSE(mobi_is_encrypted(m_data.get()));
        EXPECT_FALSE(mobi_is_kf8(m_data.get()));
        m_rawml.reset(mobi_init_rawml(m_data.get()));
        ASSERT_EQ(mobi_parse_rawml(m_rawml.get(), m_data.get()), MOBI_SUCCESS);
        ASSERT_NE(m_rawml->markup, nullptr);
        m_markup.assign(reinterpret_cast<const char*>(m_rawml->markup->data), m_rawml->markup->size);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(m_file, ec);
    }
    fs::path m_file;
    std::unique_ptr<MOBIData, MobiDataFree> m_data;
    std::unique_ptr<MOBIRawml, MobiRawmlFree> m_rawml;
    std::string m_markup;
};

}  // namespace

TEST_F(WrittenBook, SampleReadsBackWithMetadataTextLinkAndImage) {
    const MobiBook book = SampleBook();
    Load(book);
    EXPECT_EQ(Take(mobi_meta_get_title(m_data.get())), "A Small Book");
    EXPECT_EQ(Take(mobi_meta_get_author(m_data.get())), "A. Writer");
    EXPECT_EQ(Take(mobi_meta_get_language(m_data.get())), "en");
    for (const char* heading : {"<h1>A Small Book</h1>", "<h2>Chapter One</h2>", "<h2>Chapter Two</h2>"})
        EXPECT_NE(m_markup.find(heading), std::string::npos) << heading << " in\n" << m_markup;

    // The contents link leads to the anchor that libmobi puts right before the second chapter.
    std::smatch link;
    ASSERT_TRUE(std::regex_search(m_markup, link, std::regex("<a href=\"#([0-9]{10})\">Chapter Two</a>"))) << m_markup;
    EXPECT_NE(m_markup.find("<a id=\"" + link[1].str() + "\"></a><h2>Chapter Two</h2>"), std::string::npos) << m_markup;

    // The image reference names the first resource, which holds the JPEG's bytes.
    EXPECT_NE(m_markup.find("src=\"resource00000.jpg\""), std::string::npos) << m_markup;
    ASSERT_NE(m_rawml->resources, nullptr);
    const MOBIPart* image = m_rawml->resources;
    EXPECT_EQ(image->uid, 0u);
    EXPECT_EQ(image->type, T_JPG);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->data), image->size), book.images.front());
}

// Text longer than one record is split over several and joined again; a book may carry no
// image and no metadata but its title.
TEST_F(WrittenBook, LongTextSpansRecordsWithoutImages) {
    MobiBook book;
    book.title = "Long";
    book.author.clear();
    book.language.clear();
    std::string body;
    for (int i = 0; i < 500; ++i)
        body += "<p>Paragraph " + std::to_string(i) + " with \xC3\xA9l\xC3\xA8ve and \xE5\xBA\x8A.</p>";
    book.html = "<html><body>" + body + "</body></html>";
    ASSERT_GT(book.html.size(), 3 * 4096u);
    Load(book);
    EXPECT_EQ(Take(mobi_meta_get_title(m_data.get())), "Long");
    EXPECT_EQ(Take(mobi_meta_get_author(m_data.get())), "");
    EXPECT_NE(m_markup.find(body), std::string::npos);
    for (const MOBIPart* part = m_rawml->resources; part != nullptr; part = part->next)
        EXPECT_TRUE(part->type != T_JPG && part->type != T_GIF && part->type != T_PNG && part->type != T_BMP)
            << part->uid;
}

// A book may name no title anywhere and hold no text; its GIFs come back as written and
// decode to the size they were made with.
TEST_F(WrittenBook, UntitledBookWithoutTextKeepsItsGifs) {
    MobiBook book;
    book.title.clear();
    book.images = {SolidGif(7, 5, 0, 0, 255), SolidGif(300, 2, 0, 255, 0)};
    Load(book);
    EXPECT_TRUE(m_markup.empty()) << m_markup;
    const char* palmName = m_data->ph ? m_data->ph->name : nullptr;
    EXPECT_STREQ(palmName, "");
    std::vector<std::string> gifs;
    for (const MOBIPart* part = m_rawml->resources; part != nullptr; part = part->next) {
        if (part->type == T_GIF) gifs.emplace_back(reinterpret_cast<const char*>(part->data), part->size);
    }
    EXPECT_EQ(gifs, book.images);

    struct Reader {
        const std::string* bytes;
        std::size_t at = 0;
    } reader{&book.images[1]};
    int error = 0;
    GifFileType* gif = DGifOpen(
        &reader,
        [](GifFileType* file, GifByteType* out, int length) {
            auto* r = static_cast<Reader*>(file->UserData);
            const int n =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(length), r->bytes->size() - r->at));
            std::copy_n(r->bytes->data() + r->at, n, reinterpret_cast<char*>(out));
            r->at += static_cast<std::size_t>(n);
            return n;
        },
        &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 300);
    EXPECT_EQ(gif->SHeight, 2);
    EXPECT_EQ(gif->ImageCount, 1);
    DGifCloseFile(gif, &error);
}

TEST(ResolveFilepos, PutsTheTargetsOffsetInPlaceOfThePlaceholder) {
    const struct {
        std::string html;
        std::string target;
        std::string expected;
    } cases[] = {
        {"<a filepos=FILEPOS>x</a><h2>T</h2>", "<h2>", "<a filepos=0000000027>x</a><h2>T</h2>"},
        {"<h2>T</h2><a filepos=FILEPOS>x</a>", "<h2>", "<h2>T</h2><a filepos=0000000000>x</a>"},
        {"<p>no link</p>", "<p>", "<p>no link</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveFilepos(c.html, c.target), c.expected) << c.html;
}
