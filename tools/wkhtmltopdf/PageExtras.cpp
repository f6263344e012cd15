// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/PageExtras.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/pagerecord/HtmlTree.h"
#include "tools/pagerecord/PageHeadData.h"
#include "tools/pagerecord/PageTree.h"

namespace fs = std::filesystem;

namespace wrapper {

namespace {

constexpr std::uintmax_t kMaxPageBytes = 512ull << 20;
// The book's own pictures embedded beside the record: each at most this large, all together
// at most this much, so that a page cannot make the PDF grow without bound.
constexpr std::uintmax_t kMaxImageBytes = 32u << 20;
constexpr std::uintmax_t kMaxImagesBytes = 256u << 20;

// The whole file when it is a regular file of at most `limit` bytes; false otherwise.
bool ReadSmallFile(const fs::path& path, std::uintmax_t limit, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > limit) return false;
    std::ifstream file(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad() && out.size() == size;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The src values of the page's img elements, in order, each once: plain file names only
// (no folder, no "..", no scheme), since the book's pictures lie beside the page.
std::vector<std::string> ImageSources(const pagerecord::PageTree& tree) {
    std::vector<std::string> sources;
    std::set<std::string, std::less<>> seen;
    for (const pagerecord::PageTree::Node& node : tree.nodes) {
        if (node.isText || node.tag != pagerecord::Tag::Img) continue;
        const std::string_view value = tree.Get(node, pagerecord::AttributeName::Src);
        if (value.empty() || value.size() > 255 || value.find_first_of("/\\:&%?#") != std::string_view::npos ||
            value == "." || value == "..")
            continue;
        if (seen.emplace(value).second) sources.emplace_back(value);
    }
    return sources;
}

// The book's own file behind a picture of the page: the batch's fix-up shows a GIF picture
// "NAME.gif" as its JPEG copy "__NAME.jpg"; any other picture is the book's file itself.
fs::path OwnImageFile(const fs::path& folder, const std::string& src) {
    if (src.compare(0, 2, "__") == 0 && EndsWith(src, ".jpg")) {
        const fs::path gif = folder / (src.substr(2, src.size() - 6) + ".gif");
        std::error_code ec;
        if (fs::is_regular_file(gif, ec)) return gif;
    }
    return folder / src;
}

}  // namespace

DocumentInfo ReadPageExtras(const std::string& page) {
    DocumentInfo info;
    std::string html;
    if (!ReadSmallFile(page, kMaxPageBytes, html)) html.clear();
    // One parse of the page gives its head and its tree.
    const pagerecord::ParsedPage parsed = pagerecord::ParsePage(html);
    std::string lowerStart(html.substr(0, std::min<std::size_t>(html.size(), 16u << 20)));
    std::transform(lowerStart.begin(), lowerStart.end(), lowerStart.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::string_view head = std::string_view(html).substr(0, lowerStart.find("<body"));

    if (!pagerecord::MetadataFromHead(head, info.book)) info.book = {};
    // The page's head fills in what the metadata does not say (all of it for a page from elsewhere).
    if (info.book.title.empty()) info.book.title = parsed.head.title;
    if (info.book.creators.empty() && !parsed.head.author.empty())
        info.book.creators.push_back({parsed.head.author, "", ""});
    if (!parsed.head.language.empty()) info.book.language = parsed.head.language;

    // The page's tree with its style sheet (the PDF keeps only positioned text). A page past
    // the tree's limits carries none: the converter then rebuilds the book from the PDF's
    // geometry alone.
    if (parsed.treeComplete && parsed.tree.nodes.size() > 1)
        info.embedded.emplace_back(pagerecord::kTreeEmbeddedName, pagerecord::SerializeTree(parsed.tree));
    // The book's own contents, each entry naming the id it leads to in the page's tree.
    std::vector<pagerecord::ContentsEntry> contents;
    if (pagerecord::ContentsFromHead(head, contents) && !contents.empty())
        info.embedded.emplace_back(pagerecord::kContentsName, pagerecord::SerializeContents(contents));

    const fs::path folder = fs::path(page).parent_path();
    std::uintmax_t total = 0;
    std::size_t place = 0;
    for (const std::string& src : ImageSources(parsed.tree)) {
        std::string data;
        if (!ReadSmallFile(OwnImageFile(folder, src), kMaxImageBytes, data) || total + data.size() > kMaxImagesBytes)
            continue;
        total += data.size();
        // Numbered, since a PDF lists its embedded files by name: the number keeps the page's order.
        char number[16];
        std::snprintf(number, sizeof number, "%05zu/", ++place);
        info.embedded.emplace_back(pagerecord::kImagePrefix + std::string(number) + src, std::move(data));
    }
    return info;
}

}  // namespace wrapper
