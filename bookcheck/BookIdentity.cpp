// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookcheck/BookIdentity.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

#include "bookcheck/EpubContents.h"
#include "stdutil/TextKey.h"

namespace bookcheck {

namespace {

// The head of a page: at most this much is read, up to <body.
constexpr std::size_t kHeadBytes = 16u << 20;
// The package and navigation documents are read up to this size.
constexpr uint64_t kMaxDocumentBytes = 64u << 20;

// The page up to its first "<body" (in any case), within its first kHeadBytes: read a piece at
// a time, so that a page's head costs what the head is long.
std::string ReadHead(const std::string& page) {
    constexpr std::size_t kPieceBytes = 64u << 10;
    constexpr std::string_view kBody = "<body";
    std::ifstream in(page, std::ios::binary);
    std::string text, lower;
    while (in && text.size() < kHeadBytes) {
        const std::size_t before = text.size();
        text.resize(std::min(before + kPieceBytes, kHeadBytes));
        in.read(text.data() + before, static_cast<std::streamsize>(text.size() - before));
        text.resize(before + static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        lower.resize(text.size());
        std::transform(text.begin() + static_cast<std::ptrdiff_t>(before), text.end(),
                       lower.begin() + static_cast<std::ptrdiff_t>(before),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // From a little before the new piece, for a "<body" that spans two pieces.
        const std::size_t body = lower.find(kBody, before >= kBody.size() ? before - (kBody.size() - 1) : 0);
        if (body != std::string::npos) {
            text.resize(body);
            break;
        }
    }
    return text;
}

// Letters and digits, ASCII folded: values compared whatever their spacing and markup.
std::string Key(const std::string& text) { return AlnumKey(text); }

std::string Text(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string s = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return s;
}

using Values = std::multimap<std::string, std::string>;  // element or property -> keyed text

void Collect(const xmlNode* node, Values& values, bool inToc, std::vector<std::string>& tocTitles) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char*>(node->name);
        bool toc = inToc;
        if (name == "nav") {
            xmlChar* type = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>("type"),
                                         reinterpret_cast<const xmlChar*>("http://www.idpf.org/2007/ops"));
            toc = type && std::string(reinterpret_cast<const char*>(type)) == "toc";
            xmlFree(type);
        }
        if (toc && name == "a") tocTitles.push_back(Key(Text(node)));
        if (node->ns && node->ns->href &&
            std::string(reinterpret_cast<const char*>(node->ns->href)) == "http://purl.org/dc/elements/1.1/")
            values.emplace(name, Key(Text(node)));
        if (name == "meta") {
            xmlChar* property = xmlGetProp(node, reinterpret_cast<const xmlChar*>("property"));
            if (property) values.emplace(reinterpret_cast<const char*>(property), Key(Text(node)));
            xmlFree(property);
        }
        Collect(node->children, values, toc, tocTitles);
    }
}

bool Has(const Values& values, const std::string& element, const std::string& value) {
    const std::string key = Key(value);
    const auto [from, to] = values.equal_range(element);
    for (auto it = from; it != to; ++it)
        if (it->second == key) return true;
    return false;
}

}  // namespace

PageHead ReadPageHead(const std::string& page) {
    PageHead head;
    const std::string text = ReadHead(page);
    head.hasInfo = pagerecord::MetadataFromHead(text, head.book);
    head.hasContents = pagerecord::ContentsFromHead(text, head.contents);
    return head;
}

IdentityFigures CheckIdentity(const std::string& page, const std::string& epubPath) {
    const PageHead head = ReadPageHead(page);
    EpubDocuments epub;
    epub.Open(epubPath);
    return CheckIdentity(head, epub);
}

IdentityFigures CheckIdentity(const PageHead& head, EpubDocuments& epub) {
    IdentityFigures figures;
    const pagerecord::BookInfo& book = head.book;
    const std::vector<pagerecord::ContentsEntry>& contents = head.contents;
    const bool hasInfo = head.hasInfo;
    if (!hasInfo && !head.hasContents) return figures;

    Values values;
    std::vector<std::string> tocTitles;
    for (const char* name : {"OEBPS/content.opf", "OEBPS/nav.xhtml"})
        if (const xmlDoc* doc = epub.Document(name, kMaxDocumentBytes))
            Collect(xmlDocGetRootElement(doc), values, false, tocTitles);

    // Each field of the book, where the package document should hold it.
    auto field = [&](const std::string& what, const std::string& element, const std::string& value) {
        if (Key(value).empty()) return;
        ++figures.bookFields;
        if (Has(values, element, value))
            ++figures.fieldsKept;
        else
            figures.lostFields.push_back(what);
    };
    if (hasInfo) {
        field("title", "title", book.title);
        for (const auto& p : book.creators) field("creator \"" + p.name + "\"", "creator", p.name);
        for (const auto& p : book.contributors) field("contributor \"" + p.name + "\"", "contributor", p.name);
        field("publisher", "publisher", book.publisher);
        field("date", "date", book.date);
        field("description", "description", book.description);
        for (const auto& s : book.subjects) field("subject \"" + s + "\"", "subject", s);
        field("language", "language", book.language);
        field("rights", "rights", book.rights);
        field("ASIN", "identifier", book.asin);
        if (const std::string isbn = pagerecord::IsbnDigits(book.isbn); !isbn.empty())
            field("ISBN", "identifier", "urn:isbn:" + isbn);
        field("source", "source", book.source);
        field("series", "belongs-to-collection", book.series);
    }
    // Each entry of the book's contents, by its title, each title of the EPUB used once.
    std::multiset<std::string> titles(tocTitles.begin(), tocTitles.end());
    for (const auto& e : contents) {
        ++figures.bookEntries;
        const auto it = titles.find(Key(e.title));
        if (it != titles.end()) {
            ++figures.entriesKept;
            titles.erase(it);
        }
    }
    return figures;
}

}  // namespace bookcheck
