// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/PageLinks.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/pagerecord/PageWalk.h"

namespace wrapper {

namespace {

// ReadPageLinks, ReadPageHead and ReadPageFromFile each run a full ParsePage over the HTML and
// hand on a different share: the record WalkPage makes from the tree, the head alone, or both head
// and tree.
constexpr std::uintmax_t kMaxPageBytes = 512ull << 20;

}  // namespace

pagerecord::ParsedPage ReadPageFromFile(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A missing file or one above 512 MiB gives an empty result before any byte is read.
    if (ec || size > kMaxPageBytes) return {};
    std::ifstream file(path, std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return pagerecord::ParsePage(html);
}

pagerecord::Record ReadPageLinks(std::string_view html) {
    return pagerecord::WalkPage(pagerecord::ParsePage(html).tree).record;
}

PageHead ReadPageHead(std::string_view html) { return pagerecord::ParsePage(html).head; }

}  // namespace wrapper
