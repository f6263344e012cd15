// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/InPageLinks.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <libxml/tree.h>

#include "tools/mobi2html/HtmlNode.h"

namespace mobi2html {

namespace {

// Turns the book's links into links within one page. AddPart records a part's number and the
// anchors in its tree, and Resolve looks a link's target up among them. Both sides build the key
// with AnchorId, so any change to its form reaches both. Resolve knows only what has been
// recorded, so the parts must be added before links to them are resolved.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == std::tolower(static_cast<unsigned char>(t));
           });
}

// Part number in a link made by libmobi ("part00012.html"); false for anything else.
bool PartNumber(std::string_view file, std::size_t& uid) {
    const std::size_t slash = file.find_last_of('/');
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (file.substr(0, 4) != "part") return false;
    file.remove_prefix(4);
    // Leading zeros are read as decimal, so "part00012.html" gives 12. A number too large for
    // size_t is reported in ec and refused.
    const auto result = std::from_chars(file.data(), file.data() + file.size(), uid);
    if (result.ec != std::errc() || result.ptr == file.data()) return false;
    const std::string_view rest(result.ptr, static_cast<std::size_t>(file.data() + file.size() - result.ptr));
    return rest == ".html" || rest == ".xhtml" || rest == ".htm";
}

}  // namespace

// The part number keeps equal ids of different parts apart: "ch 1" in part 12 becomes "p12-ch_1".
std::string AnchorId(std::size_t uid, std::string_view id) {
    std::string out = "p";
    out += std::to_string(uid);
    out += '-';
    for (const char c : id)
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    return out;
}

void InPageLinks::AddPart(std::size_t uid, xmlNode* root) {
    // The number is recorded even if the part has no anchors, so that links to the part as a whole
    // still resolve.
    m_partUids.insert(uid);
    CollectAnchors(root, uid);
}

void InPageLinks::CollectAnchors(xmlNode* node, std::size_t uid) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (const std::string id = AttributeValue(node, "id"); !id.empty()) m_anchors.insert(AnchorId(uid, id));
        if (ElementName(node) == "a") {
            if (const std::string name = AttributeValue(node, "name"); !name.empty())
                m_anchors.insert(AnchorId(uid, name));
        }
        // Recursion goes down one level at a time while the loop covers the siblings, so the stack
        // grows with the depth of the markup and not with its length.
        CollectAnchors(node->children, uid);
    }
}

std::string InPageLinks::Resolve(std::string_view href, std::size_t uid) const {
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.front()))) href.remove_prefix(1);
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.back()))) href.remove_suffix(1);
    if (StartsWithNoCase(href, "http://") || StartsWithNoCase(href, "https://") || StartsWithNoCase(href, "mailto:"))
        return std::string(href);
    const std::size_t hash = href.find('#');
    const std::string_view file = href.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : href.substr(hash + 1);
    // A link without a file name, such as "#note", stays in the part it was found in; otherwise
    // PartNumber overwrites the target.
    std::size_t target = uid;
    if (!file.empty() && !PartNumber(file, target)) return {};
    if (!fragment.empty()) {
        const std::string id = AnchorId(target, fragment);
        if (m_anchors.count(id) != 0) return "#" + id;
    }
    // If the anchor isn't known, a link that names a part falls back to that part:
    // "part00012.html#gone" gives "#p12". This can't clash with an anchor's id, which has a "-"
    // after the number. A bare "#gone" gives "".
    if (!file.empty() && m_partUids.count(target) != 0) return "#p" + std::to_string(target);
    return {};
}

}  // namespace mobi2html
