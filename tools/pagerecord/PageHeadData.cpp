// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pagerecord/PageHeadData.h"

namespace pagerecord {

namespace {

// `name` goes into the markup as it is, so it must be plain attribute text. `Value` searches for
// this same opening byte for byte, so quoting, spacing and attribute order must change in both
// places together.
std::string Element(const char* name, std::string_view data) {
    return std::string("<meta name=\"") + name + "\" content=\"" + ToAttributeValue(data) + "\">";
}

// The content of the first meta element of that name, exactly as Element writes it.
bool Value(std::string_view head, const char* name, std::size_t limit, std::string& data) {
    const std::string start = std::string("<meta name=\"") + name + "\" content=\"";
    const std::size_t at = head.find(start);
    if (at == std::string_view::npos) return false;
    const std::size_t from = at + start.size();
    // The value runs to the next double quote, which holds because the encoded content has none of
    // its own.
    const std::size_t end = head.find('"', from);
    if (end == std::string_view::npos) return false;
    return FromAttributeValue(head.substr(from, end - from), limit, data);
}

}  // namespace

std::string MetadataElement(const BookInfo& info) { return Element(kXmpMetaName, ToXmp(info)); }

std::string ContentsElement(const std::vector<ContentsEntry>& entries) {
    return Element(kContentsMetaName, SerializeContents(entries));
}

bool MetadataFromHead(std::string_view head, BookInfo& info) {
    // `FromXmp` runs after `Value` has succeeded, so a head without the element leaves `info` as
    // the caller passed it.
    std::string xmp;
    return Value(head, kXmpMetaName, kMaxXmpBytes, xmp) && FromXmp(xmp, info);
}

bool ContentsFromHead(std::string_view head, std::vector<ContentsEntry>& entries) {
    std::string data;
    return Value(head, kContentsMetaName, kMaxContentsBytes, data) && ParseContents(data, entries);
}

}  // namespace pagerecord
