// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/BookMetadata.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "stdutil/Lower.h"
#include "stdutil/TextKey.h"
#include "stdutil/Utf8.h"
#include "tools/mobi2html/BookSource.h"

namespace mobi2html {

namespace {

// Turns what libmobi decodes from a book's EXTH records and header into one BookInfo record.
// ReadBookInfo walks the linked record list once, cleans each text value through a shared lambda,
// and hands contributors to ContributorFromText and the description to PlainTextOfHtml. What
// depends on several records is settled after the walk: sorting forms are paired with creators,
// the title is chosen among its sources, and the identifier is made last, from the filled record
// and the file's bytes.
std::string Trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Folds runs of white space (control characters included) into one space.
std::string Folded(const std::string& text) { return FoldSpaces(text); }

// The words that name a contributor's part, and their relator codes.
struct RoleWord {
    // Lower case, because it is compared with lower-cased text.
    const char* word;
    const char* code;
};
const RoleWord kRoles[] = {
    {"translator", "trl"}, {"translated by", "trl"}, {"illustrator", "ill"}, {"illustrated by", "ill"},
    {"editor", "edt"},     {"edited by", "edt"},     {"author", "aut"},      {"narrator", "nrt"},
};
// Codes accepted as written inside brackets. Some of them, such as "aft", have no word in kRoles.
const char* const kCodes[] = {"trl", "ill", "edt", "aut", "nrt", "aui", "aft", "ctb", "pbl", "bkp"};

// The text of the nodes from `node` on: scripts and style sheets are no text, and a block
// ends with a space so that its words do not run into the next one's.
void CollectText(const xmlNode* node, std::string& out, int depth) {
    // The depth limit bounds the recursion on deeply nested markup; text nested 256 levels down or
    // more is left out. Siblings are walked by the loop and cost no stack.
    for (; node != nullptr && depth < 256; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) out += reinterpret_cast<const char*>(node->content);
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string name = Lower(reinterpret_cast<const char*>(node->name));
        if (name == "script" || name == "style") continue;
        CollectText(node->children, out, depth + 1);
        // For "<p>One</p><p>Two</p>" the output is "One Two ", and the caller folds the surplus
        // spaces.
        static const char* const kBlocks[] = {"p", "div", "br", "li", "h1", "h2", "h3", "h4", "h5", "h6", "tr", "td"};
        for (const char* block : kBlocks)
            if (name == block) out += ' ';
    }
}

}  // namespace

// Tries the bracketed form first, then the leading "... by" form. When neither gives a role, the
// whole trimmed text becomes the name and the role stays empty.
pagerecord::Person ContributorFromText(const std::string& raw) {
    pagerecord::Person p;
    std::string text = Trim(raw);
    const std::string lower = Lower(text);
    // "Name (translator)" or "Name [trl]"
    if (!text.empty() && (text.back() == ')' || text.back() == ']')) {
        const char open = text.back() == ')' ? '(' : '[';
        const std::size_t at = text.rfind(open);
        // Text that is nothing but a bracket has no name before it and stays whole. For "Name
        // [trl]" the bracket is at 5 and the size is 10, so the inside is the 3 characters from 6
        // on.
        if (at != std::string::npos && at > 0) {
            const std::string inside = Lower(Trim(text.substr(at + 1, text.size() - at - 2)));
            for (const RoleWord& r : kRoles)
                if (inside == r.word) p.role = r.code;
            for (const char* code : kCodes)
                if (inside == code) p.role = code;
            // Brackets with any other content, such as "Name (Junior)", belong to the name and are
            // kept.
            if (!p.role.empty()) text = Trim(text.substr(0, at));
        }
    }
    // "Translated by Name"
    for (const RoleWord& r : kRoles) {
        const std::size_t n = std::strlen(r.word);
        // Words without " by" are not accepted as a prefix, so "Editor Name" stays a name. An
        // empty role also means that `text` was not shortened above and still matches `lower`
        // character for character. For "Translated by Name", n is 13, lower[13] is the space, and
        // "Name" remains.
        if (p.role.empty() && std::strstr(r.word, " by") != nullptr && lower.compare(0, n, r.word) == 0 &&
            lower.size() > n && lower[n] == ' ') {
            p.role = r.code;
            text = Trim(text.substr(n));
        }
    }
    p.name = text;
    return p;
}

std::string PlainTextOfHtml(const std::string& html) {
    // Without a tag or an entity there is nothing to parse, so the parser is skipped.
    if (html.find('<') == std::string::npos && html.find('&') == std::string::npos) return Folded(html);
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    // At most the first 1048576 bytes are parsed, which also keeps the size within an int.
    // Anything after them is dropped.
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(std::min<std::size_t>(html.size(), 1 << 20)), nullptr,
                                    "UTF-8", options);
    if (doc == nullptr) return Folded(html);
    std::string text;
    // The text is copied out of the tree, so the tree can be freed right after. A document without
    // a root element gives "".
    CollectText(xmlDocGetRootElement(doc), text, 0);
    xmlFreeDoc(doc);
    return Folded(text);
}

// Repeated records are treated by kind: authors, contributors and subjects are collected, the
// publisher, date, description, rights, ISBN, ASIN and source keep their first non-empty value,
// and for the updated title and the title's sorting form the last record counts.
pagerecord::BookInfo ReadBookInfo(const MOBIData* data, const std::string& bookPath) {
    pagerecord::BookInfo info;
    // Every value read as the book's text is: UTF-8 where it is valid, Windows-1252 otherwise.
    auto value = [&](const MOBIExthHeader* record) {
        if (record->data == nullptr || record->size == 0) return std::string();
        const std::string decoded =
            TakeString(mobi_decode_exthstring(data, static_cast<const unsigned char*>(record->data), record->size));
        return Trim(Folded(ToValidUtf8ReadingWindows1252(decoded)));
    };
    std::vector<std::string> creatorFileAs;
    std::string updatedTitle;
    for (const MOBIExthHeader* r = data->eh; r != nullptr; r = r->next) {
        switch (r->tag) {
        case EXTH_UPDATEDTITLE: updatedTitle = value(r); break;
        case EXTH_TITLEFILEAS: info.titleFileAs = value(r); break;
        case EXTH_AUTHOR:
            if (std::string v = value(r); !v.empty()) info.creators.push_back({v, "aut", ""});
            break;
        case EXTH_CREATORFILEAS: creatorFileAs.push_back(value(r)); break;
        case EXTH_CONTRIBUTOR:
            if (pagerecord::Person p = ContributorFromText(value(r)); !p.name.empty())
                info.contributors.push_back(std::move(p));
            break;
        case EXTH_PUBLISHER:
            if (info.publisher.empty()) info.publisher = value(r);
            break;
        case EXTH_PUBLISHINGDATE:
            if (info.date.empty()) info.date = pagerecord::DatePart(value(r));
            break;
        case EXTH_DESCRIPTION:
            if (info.description.empty()) {
                // The description does not go through `value`, since its markup has to be parsed
                // before white space is folded. It is made valid UTF-8 first because
                // PlainTextOfHtml tells the parser to expect that encoding.
                const std::string raw = TakeString(
                    r->data ? mobi_decode_exthstring(data, static_cast<const unsigned char*>(r->data), r->size)
                            : nullptr);
                info.description = Trim(PlainTextOfHtml(ToValidUtf8ReadingWindows1252(raw)));
            }
            break;
        case EXTH_SUBJECT:
            if (std::string v = value(r); !v.empty()) info.subjects.push_back(v);
            break;
        case EXTH_RIGHTS:
            if (info.rights.empty()) info.rights = value(r);
            break;
        case EXTH_ISBN:
            if (info.isbn.empty()) info.isbn = value(r);
            break;
        case EXTH_ASIN:
            if (info.asin.empty()) info.asin = value(r);
            break;
        case EXTH_SOURCE:
            if (info.source.empty()) info.source = value(r);
            break;
        default: break;
        }
    }
    // Sorting forms pair with the creators in the order both are stored.
    for (std::size_t i = 0; i < info.creators.size() && i < creatorFileAs.size(); ++i)
        info.creators[i].fileAs = creatorFileAs[i];

    // The array starts zeroed and the call is told one byte less than its size, which leaves room
    // for the terminator.
    char fullName[1024] = "";
    std::string stored;
    if (mobi_get_fullname(data, fullName, sizeof fullName - 1) == MOBI_SUCCESS)
        stored = Trim(Folded(ToValidUtf8ReadingWindows1252(fullName)));
    // The order is the updated title, then libmobi's title, then the full name from the header.
    // The full name is kept separately only when it differs from the title chosen.
    info.title = !updatedTitle.empty()
                     ? updatedTitle
                     : Trim(Folded(ToValidUtf8ReadingWindows1252(TakeString(mobi_meta_get_title(data)))));
    if (info.title.empty()) info.title = stored;
    if (!stored.empty() && stored != info.title) info.fullName = stored;
    info.language = Trim(TakeString(mobi_meta_get_language(data)));
    // Has to stay after the other assignments, because PackageIdentifier is given the record as
    // filled so far.
    info.identifier = pagerecord::PackageIdentifier(info, pagerecord::NameBasedUuidOfFile(bookPath));
    return info;
}

}  // namespace mobi2html
