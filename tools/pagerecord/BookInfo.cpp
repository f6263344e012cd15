// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pagerecord/BookInfo.h"

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace pagerecord {

namespace {

// These URIs serve both directions: the builder declares them, and the reading side compares them
// in full and ignores the prefix. A packet that binds another prefix to the same URI is therefore
// read alike, while a changed URI would leave the properties of packets already written
// unrecognised.
const char* const kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* const kDc = "http://purl.org/dc/elements/1.1/";
const char* const kPdf = "http://ns.adobe.com/pdf/1.3/";
const char* const kOwn = "urn:x-tomewright:book:1";

// A fixed namespace for the identifiers made from a book's bytes, so that the same bytes
// always give the same identifier.
const unsigned char kUuidNamespace[16] = {0x5c, 0x1e, 0x8a, 0x2f, 0x93, 0x4b, 0x4d, 0x6e,
                                          0xa1, 0x07, 0x3e, 0xd2, 0x44, 0x90, 0xbb, 0x71};

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Valid UTF-8 without the characters XML refuses, at most kMaxInfoValueBytes long, cut at a
// character boundary; white space at either end trimmed.
std::string Clean(std::string_view text) {
    // Makes a repaired, nul-terminated copy that must be released with g_free. The loop below
    // depends on both properties, since it steps by whole characters and stops at the nul.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out;
    for (const gchar* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        // Tab, line feed and carriage return are the only control characters kept. The range 0x7F
        // to 0x9F goes too, although XML 1.0 would permit it.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF)
            continue;
        const std::size_t length = static_cast<std::size_t>(g_utf8_next_char(p) - p);
        // The test comes before the append, so a character goes in whole or not at all: with 65535
        // bytes kept, a two-byte character would make 65537, over the limit of 65536, and the text
        // ends at 65535. Stopping here rather than skipping keeps the result a true beginning of
        // the text.
        if (out.size() + length > kMaxInfoValueBytes) break;
        out.append(p, length);
    }
    g_free(valid);
    // Trimming comes after the cut, so leading white space counts towards the limit. Text of
    // nothing but white space becomes empty, which the callers treat as no value.
    const std::size_t first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t\r\n") - first + 1);
}

// Builds the packet as a libxml2 tree: the constructor lays down the fixed frame, Simple, Array
// and People hang properties below its one rdf:Description in call order, and Text serialises the
// whole. The document owns every node and namespace, so the pointers from Dc, Pdf and Own are good
// only while the builder lives, and a copy would free the same document twice.
class XmpBuilder {
public:
    XmpBuilder() {
        m_doc = xmlNewDoc(X("1.0"));
        xmlNodePtr meta = xmlNewDocNode(m_doc, nullptr, X("xmpmeta"), nullptr);
        xmlDocSetRootElement(m_doc, meta);
        // The element has to exist before a namespace can be declared on it, so it is created
        // without one and given its own here.
        xmlSetNs(meta, xmlNewNs(meta, X("adobe:ns:meta/"), X("x")));
        // Declared once on the root, these namespaces are in scope for every element below, and
        // the properties share the declarations instead of repeating them.
        m_rdf = xmlNewNs(meta, X(kRdf), X("rdf"));
        m_dc = xmlNewNs(meta, X(kDc), X("dc"));
        m_pdf = xmlNewNs(meta, X(kPdf), X("pdf"));
        m_own = xmlNewNs(meta, X(kOwn), X("tw"));
        xmlNodePtr rdf = xmlNewChild(meta, m_rdf, X("RDF"), nullptr);
        m_description = xmlNewChild(rdf, m_rdf, X("Description"), nullptr);
        // An empty rdf:about says that the description is about the very resource the packet is
        // embedded in.
        xmlNewNsProp(m_description, m_rdf, X("about"), X(""));
        // The two xpacket instructions mark where the packet starts and ends for software that
        // scans a file for XMP. They stand beside the root element, not in it, so that they
        // enclose all of it.
        xmlAddPrevSibling(
            meta, xmlNewDocPI(m_doc, X("xpacket"), X("begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"")));
        xmlAddNextSibling(meta, xmlNewDocPI(m_doc, X("xpacket"), X("end=\"w\"")));
    }
    ~XmpBuilder() { xmlFreeDoc(m_doc); }
    XmpBuilder(const XmpBuilder&) = delete;
    XmpBuilder& operator=(const XmpBuilder&) = delete;

    xmlNsPtr Dc() const { return m_dc; }
    xmlNsPtr Pdf() const { return m_pdf; }
    xmlNsPtr Own() const { return m_own; }

    // A simple property; nothing for an empty value.
    void Simple(xmlNsPtr ns, const char* name, const std::string& value, xmlNodePtr parent = nullptr) {
        const std::string v = Clean(value);
        // xmlNewTextChild escapes the value; xmlNewChild would read an ampersand, as in "Q & A",
        // as the start of an entity reference. Without a parent the property goes directly into
        // the description.
        if (!v.empty()) xmlNewTextChild(parent ? parent : m_description, ns, X(name), X(v.c_str()));
    }
    // An array property (rdf:Alt, rdf:Seq or rdf:Bag) of the non-empty values.
    void Array(xmlNsPtr ns, const char* name, const char* kind, const std::vector<std::string>& values) {
        // Values are cleaned before anything is created, so a list holding only blank values, such
        // as {info.title} with no title, leaves no empty property behind.
        std::vector<std::string> kept;
        for (const std::string& value : values)
            if (std::string v = Clean(value); !v.empty()) kept.push_back(std::move(v));
        if (kept.empty()) return;
        // The inner call makes the property element, the outer one the container in it, giving the
        // property/container/rdf:li nesting that Items takes apart again.
        xmlNodePtr array = xmlNewChild(xmlNewChild(m_description, ns, X(name), nullptr), m_rdf, X(kind), nullptr);
        for (const std::string& v : kept) {
            xmlNodePtr li = xmlNewTextChild(array, m_rdf, X("li"), X(v.c_str()));
            // Alternatives are told apart by language, and AltText looks for this mark when
            // reading. Each Alt written by ToXmp has a single value, so there is just one default.
            if (std::strcmp(kind, "Alt") == 0) xmlNodeSetLang(li, X("x-default"));
        }
    }
    // People with their roles and file-as forms, in order.
    void People(const char* name, const std::vector<Person>& people) {
        // With no list written, FromXmp falls back to the plain Dublin Core names.
        if (people.empty()) return;
        xmlNodePtr seq = xmlNewChild(xmlNewChild(m_description, m_own, X(name), nullptr), m_rdf, X("Seq"), nullptr);
        for (const Person& p : people) {
            xmlNodePtr li = xmlNewChild(seq, m_rdf, X("li"), nullptr);
            // parseType="Resource" lets the item hold name, role and fileAs directly, without an
            // rdf:Description of its own in between.
            xmlNewNsProp(li, m_rdf, X("parseType"), X("Resource"));
            Simple(m_own, "name", p.name, li);
            Simple(m_own, "role", p.role, li);
            Simple(m_own, "fileAs", p.fileAs, li);
        }
    }
    std::string Text() const {
        xmlBufferPtr buffer = xmlBufferCreate();
        // Without the XML declaration the output begins with the opening xpacket instruction.
        xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_FORMAT);
        xmlSaveDoc(save, m_doc);
        // Closing the context flushes what it still holds into the buffer, so the buffer may be
        // read only after this.
        xmlSaveClose(save);
        std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                         static_cast<std::size_t>(xmlBufferLength(buffer)));
        xmlBufferFree(buffer);
        return text;
    }

private:
    // Owns the whole tree; the namespace and node pointers below are borrowed from it.
    xmlDocPtr m_doc;
    xmlNsPtr m_rdf, m_dc, m_pdf, m_own;
    xmlNodePtr m_description;
};

std::vector<std::string> Names(const std::vector<Person>& people) {
    std::vector<std::string> names;
    for (const Person& p : people) names.push_back(p.name);
    return names;
}

bool InNs(const xmlNode* node, const char* ns) {
    return node->ns != nullptr && node->ns->href != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0;
}
// The node type is tested first because some libxml2 node kinds, declarations for example, share
// only the leading fields of xmlNode and have no ns to look at.
bool Is(const xmlNode* node, const char* ns, const char* name) {
    return node->type == XML_ELEMENT_NODE && InNs(node, ns) &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string Content(const xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    std::string s = text ? Clean(reinterpret_cast<const char*>(text)) : std::string();
    xmlFree(text);
    return s;
}

// The values of a property element: the items of its array, or its own text.
std::vector<const xmlNode*> Items(const xmlNode* property) {
    // The pointers returned belong to the document and must not be used after it is freed. The
    // first container found decides: an empty one gives an empty list, whereas a property without
    // a container, such as <dc:title>Emma</dc:title>, is its own single item.
    std::vector<const xmlNode*> items;
    for (const xmlNode* c = property->children; c; c = c->next) {
        if (Is(c, kRdf, "Alt") || Is(c, kRdf, "Seq") || Is(c, kRdf, "Bag")) {
            for (const xmlNode* li = c->children; li; li = li->next)
                if (Is(li, kRdf, "li") && items.size() < kMaxInfoValues) items.push_back(li);
            return items;
        }
    }
    items.push_back(property);
    return items;
}

// In an rdf:Alt, the x-default item (else the first).
std::string AltText(const xmlNode* property) {
    const std::vector<const xmlNode*> items = Items(property);
    for (const xmlNode* li : items) {
        // xmlNodeGetLang also looks at the ancestors, so an item without xml:lang takes the
        // language of the nearest element that has one. The string is a copy to be freed.
        xmlChar* lang = xmlNodeGetLang(li);
        const bool byDefault = lang && std::strcmp(reinterpret_cast<const char*>(lang), "x-default") == 0;
        xmlFree(lang);
        if (byDefault) return Content(li);
    }
    return items.empty() ? std::string() : Content(items.front());
}

// Appends, so a property that occurs several times, or in several descriptions, adds up in one
// list. The limit applies to that total, and blank items do not count towards it.
void AddAll(std::vector<std::string>& to, const xmlNode* property) {
    for (const xmlNode* li : Items(property))
        if (std::string v = Content(li); !v.empty() && to.size() < kMaxInfoValues) to.push_back(std::move(v));
}

std::vector<Person> ReadPeople(const xmlNode* property) {
    std::vector<Person> people;
    for (const xmlNode* li : Items(property)) {
        Person p;
        for (const xmlNode* f = li->children; f; f = f->next) {
            if (Is(f, kOwn, "name"))
                p.name = Content(f);
            else if (Is(f, kOwn, "role"))
                p.role = Content(f);
            else if (Is(f, kOwn, "fileAs"))
                p.fileAs = Content(f);
        }
        // A person without a name is dropped, whatever role or sorting form came with it.
        if (!p.name.empty()) people.push_back(std::move(p));
    }
    return people;
}

// Runs once for each description, adding to the same results. The Dublin Core names and the own
// lists are kept apart because either may come first, or in another description; FromXmp chooses
// between them at the end.
void ReadDescription(const xmlNode* description, BookInfo& info, std::vector<std::string>& creators,
                     std::vector<std::string>& contributors, std::vector<Person>& ownCreators,
                     std::vector<Person>& ownContributors) {
    // Simple properties may also be written as attributes of the description.
    for (const xmlAttr* a = description->properties; a; a = a->next) {
        // Attributes without a namespace cannot be Dublin Core, and one without children has an
        // empty value.
        if (a->ns == nullptr || a->children == nullptr) continue;
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
        const std::string v = value ? Clean(reinterpret_cast<const char*>(value)) : std::string();
        xmlFree(value);
        const std::string name = reinterpret_cast<const char*>(a->name);
        const std::string ns = a->ns->href ? reinterpret_cast<const char*>(a->ns->href) : "";
        // An attribute fills only a field that is still empty, while the elements read below
        // assign outright. With identifier "A" as attribute and "B" as element of one description,
        // the result is "B".
        if (ns == kDc && name == "identifier" && info.identifier.empty()) info.identifier = v;
        if (ns == kDc && name == "source" && info.source.empty()) info.source = v;
    }
    for (const xmlNode* p = description->children; p; p = p->next) {
        if (p->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char*>(p->name);
        if (InNs(p, kDc)) {
            if (name == "title")
                info.title = AltText(p);
            else if (name == "description")
                info.description = AltText(p);
            else if (name == "rights")
                info.rights = AltText(p);
            else if (name == "creator")
                AddAll(creators, p);
            else if (name == "contributor")
                AddAll(contributors, p);
            else if (name == "subject")
                AddAll(info.subjects, p);
            else if (name == "publisher") {
                // BookInfo has room for one publisher, so the first value that is not blank is
                // taken; date and language are handled likewise.
                std::vector<std::string> all;
                AddAll(all, p);
                if (!all.empty()) info.publisher = all.front();
            } else if (name == "date") {
                std::vector<std::string> all;
                AddAll(all, p);
                // Reduces a timestamp to its date: "1815-12-23T00:00:00Z" becomes "1815-12-23".
                if (!all.empty()) info.date = DatePart(all.front());
            } else if (name == "language") {
                std::vector<std::string> all;
                AddAll(all, p);
                if (!all.empty()) info.language = all.front();
            } else if (name == "identifier")
                info.identifier = Content(p);
            else if (name == "source")
                info.source = Content(p);
        } else if (InNs(p, kOwn)) {
            if (name == "creators")
                ownCreators = ReadPeople(p);
            else if (name == "contributors")
                ownContributors = ReadPeople(p);
            else if (name == "titleFileAs")
                info.titleFileAs = Content(p);
            else if (name == "fullName")
                info.fullName = Content(p);
            else if (name == "asin")
                info.asin = Content(p);
            else if (name == "isbn")
                info.isbn = Content(p);
            else if (name == "series")
                info.series = Content(p);
            else if (name == "seriesIndex")
                info.seriesIndex = Content(p);
        }
    }
}

// Siblings are walked by the loop and only nesting recurses, so the depth limit bounds the stack a
// hostile packet can use. A description that is found is not searched for further ones inside it.
void FindDescriptions(const xmlNode* node, std::vector<const xmlNode*>& out, int depth) {
    for (; node && depth < 16; node = node->next) {
        if (Is(node, kRdf, "Description")) {
            if (out.size() < kMaxInfoValues) out.push_back(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            FindDescriptions(node->children, out, depth + 1);
        }
    }
}

}  // namespace

// Creators and contributors are written twice: as bare names in Dublin Core for any reader of XMP,
// and by People with the roles and sorting forms FromXmp prefers. Blank fields need no test here,
// since the builder leaves them out.
std::string ToXmp(const BookInfo& info) {
    XmpBuilder b;
    b.Array(b.Dc(), "title", "Alt", {info.title});
    b.Array(b.Dc(), "creator", "Seq", Names(info.creators));
    b.Array(b.Dc(), "contributor", "Bag", Names(info.contributors));
    b.Array(b.Dc(), "publisher", "Bag", {info.publisher});
    b.Array(b.Dc(), "date", "Seq", {info.date});
    b.Array(b.Dc(), "description", "Alt", {info.description});
    b.Array(b.Dc(), "subject", "Bag", info.subjects);
    b.Array(b.Dc(), "language", "Bag", {info.language});
    b.Array(b.Dc(), "rights", "Alt", {info.rights});
    b.Simple(b.Dc(), "identifier", info.identifier);
    b.Simple(b.Dc(), "source", info.source);
    std::string keywords;
    // Subjects "Fiction" and "Satire" give "Fiction; Satire". FromXmp takes the subjects from
    // dc:subject and does not read this string.
    for (const std::string& s : info.subjects) keywords += (keywords.empty() ? "" : "; ") + s;
    b.Simple(b.Pdf(), "Keywords", keywords);
    b.People("creators", info.creators);
    b.People("contributors", info.contributors);
    b.Simple(b.Own(), "titleFileAs", info.titleFileAs);
    b.Simple(b.Own(), "fullName", info.fullName);
    b.Simple(b.Own(), "asin", info.asin);
    b.Simple(b.Own(), "isbn", info.isbn);
    b.Simple(b.Own(), "series", info.series);
    b.Simple(b.Own(), "seriesIndex", info.seriesIndex);
    return b.Text();
}

bool FromXmp(std::string_view xmp, BookInfo& info) {
    // Cleared before the first test, so each failing return leaves `info` empty. The size test
    // also keeps the cast to int below within range.
    info = BookInfo{};
    if (xmp.empty() || xmp.size() > kMaxXmpBytes) return false;
    // No network, no entity expansion, no document type: a packet never needs one.
    xmlDocPtr doc = xmlReadMemory(xmp.data(), static_cast<int>(xmp.size()), "metadata.xmp", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) return false;
    // libxml2 records a DOCTYPE as a subset of the document, so its presence alone refuses the
    // packet.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
        xmlFreeDoc(doc);
        return false;
    }
    std::vector<const xmlNode*> descriptions;
    FindDescriptions(xmlDocGetRootElement(doc), descriptions, 0);
    std::vector<std::string> creators, contributors;
    std::vector<Person> ownCreators, ownContributors;
    for (const xmlNode* d : descriptions)
        ReadDescription(d, info, creators, contributors, ownCreators, ownContributors);
    // The descriptions point into the document, so it can go only now that ReadDescription has
    // copied their values into strings.
    xmlFreeDoc(doc);
    // Tomewright's own lists carry the roles; a packet from elsewhere has the names only.
    info.creators = !ownCreators.empty() ? ownCreators : std::vector<Person>{};
    // The two sources are never merged: one named person in the own list is enough for the Dublin
    // Core names to be ignored. Contributors are decided separately in the same way.
    if (ownCreators.empty())
        for (std::string& name : creators) info.creators.push_back({std::move(name), "", ""});
    info.contributors = !ownContributors.empty() ? ownContributors : std::vector<Person>{};
    if (ownContributors.empty())
        for (std::string& name : contributors) info.contributors.push_back({std::move(name), "", ""});
    return true;
}

namespace {

// Uses the first 16 bytes of the digest. The masks replace only the bits that mark version and
// variant: 0xAB in byte 6 becomes 0x5B, and 0xFF in byte 8 becomes 0xBF.
std::string UuidFromDigest(const guint8* digest) {
    guint8 u[16];
    std::memcpy(u, digest, 16);
    u[6] = static_cast<guint8>((u[6] & 0x0F) | 0x50);  // version 5: name-based, SHA-1
    u[8] = static_cast<guint8>((u[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    char text[64];
    std::snprintf(text, sizeof text, "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return text;
}

// Takes ownership of `sum` and frees it, so callers must not touch it afterwards. The buffer is 20
// bytes because that is the length of a SHA-1 digest.
std::string Finish(GChecksum* sum) {
    guint8 digest[20];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    return UuidFromDigest(digest);
}

}  // namespace

std::string NameBasedUuid(std::string_view bytes) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
    // The namespace has to be hashed before the data, as name-based UUIDs require;
    // NameBasedUuidOfFile keeps the same order, so equal bytes give equal identifiers by either
    // route.
    g_checksum_update(sum, kUuidNamespace, sizeof kUuidNamespace);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    return Finish(sum);
}

std::string NameBasedUuidOfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sum, kUuidNamespace, sizeof kUuidNamespace);
    char piece[16384];
    while (file) {
        file.read(piece, static_cast<std::streamsize>(sizeof piece));
        // The last read usually falls short and sets the fail state, yet its bytes count: a file
        // of 20000 bytes arrives as 16384 and then 3616. An empty file adds nothing and still gets
        // a UUID, that of the namespace alone.
        if (file.gcount() > 0)
            g_checksum_update(sum, reinterpret_cast<const guchar*>(piece), static_cast<gssize>(file.gcount()));
    }
    // Reaching the end sets eof and fail but not bad, so this catches real read errors. The
    // partial sum is discarded, and freed here because Finish is not reached.
    if (file.bad()) {
        g_checksum_free(sum);
        return {};
    }
    return Finish(sum);
}

// Skips whatever precedes the first digit, passes over hyphens and spaces, and stops at any other
// character after that: "ISBN 978-0-14-143951-8 (pbk)" gives "9780141439518". An X counts only as
// the tenth character.
std::string IsbnDigits(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if ((c == 'X' || c == 'x') && digits.size() == 9)
            digits += 'X';
        else if (c != '-' && c != ' ' && !digits.empty())
            break;
    }
    // Judges length and form, without computing the check digit. An X in tenth place followed by
    // three more digits also makes 13 characters, hence the search for it.
    if (digits.size() == 10 || (digits.size() == 13 && digits.find('X') == std::string::npos)) return digits;
    return {};
}

std::string PackageIdentifier(const BookInfo& info, const std::string& fallback) {
    if (const std::string isbn = IsbnDigits(info.isbn); !isbn.empty()) return "urn:isbn:" + isbn;
    if (!info.asin.empty()) {
        // An ASIN that is a UUID (as some makers store one) is given as a UUID URN.
        static const char* const shape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
        // The length is compared first, so the loop never indexes past the end of `shape`.
        bool uuid = info.asin.size() == std::strlen(shape);
        for (std::size_t i = 0; uuid && i < info.asin.size(); ++i)
            uuid = shape[i] == '-' ? info.asin[i] == '-' : std::isxdigit(static_cast<unsigned char>(info.asin[i])) != 0;
        return uuid ? "urn:uuid:" + info.asin : info.asin;
    }
    return fallback;
}

std::string DatePart(std::string_view text) {
    // Checks the length before looking at characters, so text that ends early counts as no digits
    // and is not read past its end.
    auto digits = [&](std::size_t at, std::size_t n) {
        if (text.size() < at + n) return false;
        for (std::size_t i = at; i < at + n; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        return true;
    };
    if (!digits(0, 4)) return {};
    // The length grows only as each further part proves valid, so a bad month or day shortens the
    // date instead of rejecting it: "2004-13-01" gives "2004".
    std::size_t length = 4;
    if (text.size() > 4 && text[4] == '-' && digits(5, 2)) {
        const int month = (text[5] - '0') * 10 + (text[6] - '0');
        if (month >= 1 && month <= 12) {
            length = 7;
            if (text.size() > 7 && text[7] == '-' && digits(8, 2)) {
                const int day = (text[8] - '0') * 10 + (text[9] - '0');
                if (day >= 1 && day <= 31) length = 10;
            }
        }
    }
    // A digit right after the accepted part means the number was longer than the field, so nothing
    // is returned: "20041" is not the year 2004, nor "2004-056" the month of May.
    if (text.size() > length && std::isdigit(static_cast<unsigned char>(text[length]))) return {};
    return std::string(text.substr(0, length));
}

}  // namespace pagerecord
