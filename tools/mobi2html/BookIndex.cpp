// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/BookIndex.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "stdutil/Utf8.h"
#include "tools/mobi2html/InPageLinks.h"
#include "stdutil/TextKey.h"

namespace mobi2html {

namespace {

// Index tags of an NCX entry.
constexpr std::size_t kTagPosition = 1;  // place in the text
constexpr std::size_t kTagLabel = 3;     // title, as an offset into the CNCX records
constexpr std::size_t kTagDepth = 4;
constexpr std::size_t kTagParent = 21;
constexpr std::size_t kTagFirstChild = 22;
constexpr std::size_t kTagLastChild = 23;
// Skeleton index tag: where each part starts in the text, and its length.
constexpr std::size_t kTagSkeletonPlace = 6;

bool TagValue(const MOBIIndexEntry& entry, std::size_t tag, uint32_t& value) {
    for (std::size_t t = 0; t < entry.tags_count; ++t)
        if (entry.tags[t].tagid == tag && entry.tags[t].tagvalues_count > 0) {
            value = entry.tags[t].tagvalues[0];
            return true;
        }
    return false;
}

// A CNCX string: a record number (high 16 bits) and an offset in it, where a forward-encoded
// length precedes the text.
std::string CncxString(const MOBIIndx& index, uint32_t offset) {
    const MOBIPdbRecord* record = index.cncx_record;
    for (uint32_t n = offset >> 16; record != nullptr && n > 0 && n <= index.cncx_records_count; --n)
        record = record->next;
    if (record == nullptr || record->data == nullptr) return {};
    std::size_t pos = offset & 0xFFFF;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= record->size) return {};
        const unsigned char b = record->data[pos++];
        length = (length << 7) | (b & 0x7F);
        if (b & 0x80) break;
    }
    if (length > record->size - pos) return {};
    return ToValidUtf8ReadingWindows1252(std::string(reinterpret_cast<const char*>(record->data) + pos, length));
}

// Letters and digits only, lower case (ASCII folded), for comparing titles with text.
std::string Key(const std::string& text, std::size_t limit) { return AlnumKey(text, limit); }

struct IdText {
    std::string id;    // in-page id
    std::string text;  // key of the text from the element on
};

// The ids of a part's elements in document order, each with the start of its text.
void CollectIds(xmlNode* node, std::size_t uid, std::vector<IdText>& out, std::size_t limit) {
    for (; node != nullptr && out.size() < limit; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        xmlChar* id = xmlGetProp(node, reinterpret_cast<const xmlChar*>("id"));
        if (id != nullptr) {
            xmlChar* content = xmlNodeGetContent(node);
            out.push_back({AnchorId(uid, reinterpret_cast<const char*>(id)),
                           Key(content ? reinterpret_cast<const char*>(content) : "", 80)});
            xmlFree(content);
        }
        xmlFree(id);
        CollectIds(node->children, uid, out, limit);
    }
}

}  // namespace

std::set<std::string> PageIds(const std::string& page) {
    std::set<std::string> ids;
    for (std::size_t p = page.find(" id=\""); p != std::string::npos; p = page.find(" id=\"", p + 5)) {
        const std::size_t end = page.find('"', p + 5);
        if (end == std::string::npos) break;
        ids.insert(page.substr(p + 5, end - p - 5));
    }
    return ids;
}

void AddToHead(std::string& page, const std::string& element) {
    const std::size_t head = page.find("<head>");
    if (head == std::string::npos) return;
    page.insert(head + 6, "\n" + element);
}

std::vector<pagerecord::ContentsEntry> ReadBookIndex(const BookSource& book, const std::set<std::string>& pageIds) {
    std::vector<pagerecord::ContentsEntry> entries;
    const MOBIRawml* rawml = book.Rawml();
    if (rawml == nullptr || rawml->ncx == nullptr || rawml->ncx->entries_count == 0) return entries;
    const MOBIIndx& ncx = *rawml->ncx;
    const std::size_t count = std::min<std::size_t>(ncx.entries_count, pagerecord::kMaxContentsEntries);
    const bool kf8 = mobi_is_rawml_kf8(rawml);
    const std::vector<const MOBIPart*> parts = book.HtmlParts();

    // Where each part starts in the text (KF8: one part per skeleton).
    std::vector<std::pair<uint32_t, std::size_t>> partStarts;  // text position, part uid
    if (kf8 && rawml->skel != nullptr)
        for (std::size_t i = 0; i < rawml->skel->entries_count; ++i) {
            uint32_t start = 0;
            if (TagValue(rawml->skel->entries[i], kTagSkeletonPlace, start)) partStarts.emplace_back(start, i);
        }
    std::sort(partStarts.begin(), partStarts.end());
    auto partOf = [&](uint32_t position) -> std::size_t {
        if (!kf8) return parts.empty() ? 0 : parts.front()->uid;
        std::size_t uid = partStarts.empty() ? 0 : partStarts.front().second;
        for (const auto& [start, part] : partStarts)
            if (start <= position) uid = part;
        return uid;
    };

    // The index's own order lists parents first, then their children: walk it as a tree.
    std::vector<int> parent(count, -1);
    std::vector<std::vector<std::size_t>> children(count);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t p = 0;
        if (TagValue(ncx.entries[i], kTagParent, p) && p < count && p != i) parent[i] = static_cast<int>(p);
    }
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t first = 0, last = 0;
        if (TagValue(ncx.entries[i], kTagFirstChild, first) && TagValue(ncx.entries[i], kTagLastChild, last))
            for (uint32_t c = first; c <= last && c < count; ++c)
                if (parent[c] == static_cast<int>(i)) children[i].push_back(c);
    }
    std::vector<std::pair<std::size_t, int>> order;  // entry, depth
    std::vector<bool> seen(count, false);
    std::vector<std::pair<std::size_t, int>> stack;
    for (std::size_t i = count; i-- > 0;)
        if (parent[i] < 0) stack.emplace_back(i, 1);
    while (!stack.empty() && order.size() < count) {
        const auto [i, depth] = stack.back();
        stack.pop_back();
        if (seen[i]) continue;
        seen[i] = true;
        order.emplace_back(i, std::min(depth, pagerecord::kMaxContentsDepth));
        for (std::size_t c = children[i].size(); c-- > 0;) stack.emplace_back(children[i][c], depth + 1);
    }
    // Entries the links did not reach (a damaged index) keep their stored depth, in order.
    for (std::size_t i = 0; i < count; ++i)
        if (!seen[i]) {
            uint32_t depth = 0;
            TagValue(ncx.entries[i], kTagDepth, depth);
            order.emplace_back(i, 1);
        }

    // The ids of each part in order, for entries that lead inside a part without an id there.
    std::map<std::size_t, std::vector<IdText>> partIds;
    auto idsOf = [&](std::size_t uid) -> const std::vector<IdText>& {
        auto it = partIds.find(uid);
        if (it != partIds.end()) return it->second;
        std::vector<IdText>& ids = partIds[uid];
        for (const MOBIPart* part : parts) {
            if (part->uid != uid) continue;
            const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
            htmlDocPtr doc = htmlReadMemory(reinterpret_cast<const char*>(part->data),
                                            static_cast<int>(std::min<std::size_t>(part->size, 64u << 20)), nullptr,
                                            "UTF-8", options);
            if (doc) {
                CollectIds(xmlDocGetRootElement(doc), uid, ids, 100000);
                xmlFreeDoc(doc);
            }
        }
        return ids;
    };

    std::map<std::size_t, std::size_t> nextInPart;  // part -> first id not yet passed
    int previousDepth = 0;
    for (const auto& [i, storedDepth] : order) {
        const MOBIIndexEntry& entry = ncx.entries[i];
        uint32_t labelOffset = 0, position = 0;
        std::string title = TagValue(entry, kTagLabel, labelOffset) ? CncxString(ncx, labelOffset) : std::string();
        const bool placed = TagValue(entry, kTagPosition, position);
        const std::size_t uid = partOf(position);
        std::string target;
        if (placed && !kf8) {
            char id[16];
            std::snprintf(id, sizeof id, "%010u", static_cast<unsigned>(position));
            target = AnchorId(uid, id);
        }
        if (target.empty() || pageIds.count(target) == 0) {
            target.clear();
            const std::string key = Key(title, 40);
            const std::vector<IdText>& ids = idsOf(uid);
            std::size_t& from = nextInPart[uid];
            for (std::size_t k = from; k < ids.size() && !key.empty(); ++k)
                if (ids[k].text.compare(0, key.size(), key) == 0 && pageIds.count(ids[k].id) != 0) {
                    target = ids[k].id;
                    from = k;
                    break;
                }
        }
        if (target.empty() && pageIds.count("p" + std::to_string(uid)) != 0) target = "p" + std::to_string(uid);
        if (target.empty() && !entries.empty()) target = entries.back().target;
        if (target.empty()) continue;
        // A depth never skips a level below the entry before it.
        const int depth = std::min(storedDepth, previousDepth + 1);
        previousDepth = depth;
        entries.push_back({depth, target, title});
    }
    return entries;
}

}  // namespace mobi2html
