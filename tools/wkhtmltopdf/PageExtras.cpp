#include "tools/wkhtmltopdf/PageExtras.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/pagerecord/LinkRecord.h"
#include "tools/wkhtmltopdf/PageHead.h"
#include "tools/wkhtmltopdf/PageLinks.h"

namespace wrapper {

namespace {

// The whole file when it is a regular file of at most `limit` bytes; false otherwise.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > limit) return false;
    std::ifstream file(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return static_cast<bool>(file) || file.eof();
}

}  // namespace

DocumentInfo ReadPageExtras(const std::string& page) {
    DocumentInfo info;
    std::string xmp;
    if (!ReadSmallFile(pagerecord::MetadataFileFor(page), pagerecord::kMaxXmpBytes, xmp) ||
        !pagerecord::FromXmp(xmp, info.book))
        info.book = {};
    // The page's head fills in what the metadata file does not say (or a page without one).
    const PageHead head = ReadPageHeadFromFile(page);
    if (info.book.title.empty()) info.book.title = head.title;
    if (info.book.creators.empty() && !head.author.empty()) info.book.creators.push_back({head.author, "", ""});
    if (!head.language.empty()) info.book.language = head.language;

    if (const pagerecord::Record links = ReadPageLinksFromFile(page);
        !links.links.empty() || !links.blockStarts.empty())
        info.embedded.emplace_back(pagerecord::kEmbeddedName, pagerecord::Serialize(links));
    return info;
}

}  // namespace wrapper
