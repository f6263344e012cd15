// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/EpubPackage.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <thread>

#include "platform/UsableCores.h"

#include "tools/pdf2epub/XmlWriter.h"

namespace pdf2epub {

namespace {

const char* const kMimetype = "application/epub+zip";

// The full-path here must stay equal to the name under which WriteEpub adds the package document,
// since a reader finds the book through it.
const char* const kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n</container>\n";

const char* const kStyle =
    "p { margin: 0; text-indent: 1.5em; text-align: justify; }\n"
    "h1 + p, h2 + p, h3 + p, h4 + p, h5 + p, h6 + p, hr + p { text-indent: 0; }\n"
    "div.stanza { margin: 0.8em 0; }\n"
    "p.line { text-indent: 0; text-align: left; }\n"
    ".break { margin-top: 1.2em; }\n"
    "ol, ul { margin: 0.5em 0; padding-left: 2em; }\n"
    "table { border-collapse: collapse; margin: 0.8em 0; }\n"
    "td { padding: 0.2em 0.5em; vertical-align: top; text-align: left; }\n"
    "h1, h2, h3, h4, h5, h6 { text-align: left; page-break-after: avoid; }\n"
    "div.image { text-align: center; margin: 0.8em 0; text-indent: 0; }\n"
    "div.image img { max-width: 100%; }\n"
    "div.cover { text-align: center; }\n"
    "div.cover img { max-width: 100%; max-height: 100vh; }\n";

// Beside the book's own sheet: only what a book leaves to the reading system, on elements
// the book may not style. No property that children inherit (alignment, indents, fonts) is
// set on the book's elements, so a paragraph inside the book's centred or right-aligned
// division keeps the division's alignment; margins are not inherited, and the book's sheet,
// read after this one, overrides them where it sets its own.
const char* const kStyleBesideBook =
    "p { margin: 0; }\n"
    "ol, ul { margin: 0.5em 0; padding-left: 2em; }\n"
    "table { border-collapse: collapse; margin: 0.8em 0; }\n"
    "td { padding: 0.2em 0.5em; vertical-align: top; }\n"
    "h1, h2, h3, h4, h5, h6 { page-break-after: avoid; }\n"
    "img { max-width: 100%; }\n"
    // The page's own marks, which the book's sheet does not know: the book's page breaks, its
    // empty lines, its pictures and table cells.
    ".newpage { page-break-before: always; }\n"
    ".gap { height: 1.2em; }\n"
    "img.illustration { height: auto; page-break-inside: avoid; }\n"
    "div.cell { page-break-inside: avoid; }\n"
    "div.cover { text-align: center; }\n"
    "div.cover img { max-width: 100%; max-height: 100vh; }\n";

// Table of contents entries with a visible label and a target (a fallback entry for a
// book without headings, since both navigation files need one).
std::vector<TocEntry> UsableToc(const PackageContents& c) {
    // Blank titles are numbered by position among all entries, not among the blank ones: a blank
    // third entry becomes "Section 3".
    std::vector<TocEntry> toc;
    for (auto& e : c.toc) {
        TocEntry entry = e;
        if (entry.title.find_first_not_of(" \t") == std::string::npos)
            entry.title = "Section " + std::to_string(toc.size() + 1);
        toc.push_back(entry);
    }
    if (toc.empty()) {
        // The fallback points at the first file that is not the cover, or at the cover if the book
        // has nothing else. With no files at all the href stays empty.
        std::string href;
        for (auto& f : c.files)
            if (f.id != "cover") {
                href = f.href;
                break;
            }
        if (href.empty() && !c.files.empty()) href = c.files.front().href;
        toc.push_back(TocEntry{1, c.metadata.title, href});
    }
    return toc;
}

// Polled by libzip while the archive is being written; a non-zero result makes zip_close fail.
int CancelRequested(zip_t*, void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

// At most this many threads compress the archive's entries.
constexpr unsigned kMaxPackers = 4;

// One entry of the archive, compressed ahead of zip_close so that the entries are
// deflated side by side. The settings are libzip's own (raw deflate, level 9, a 32 KB
// window, zlib's default memory level and strategy) and libzip copies the data as it
// stands, so the archive is the one libzip would have written entry by entry.
struct PackedEntry {
    std::string name;
    std::string filePath;  // where the contents are read from; "" for `text`
    const std::string* text = nullptr;
    bool fromFile = false;
    std::string deflated;   // the compressed bytes, once made
    zip_uint64_t size = 0;  // the uncompressed size
    zip_uint32_t crc = 0;
    time_t mtime = 0;
    mode_t mode = 0;    // a file's mode, which libzip keeps for a file's entry
    std::string error;  // why it could not be made; "" when made
    size_t offset = 0;  // read position while libzip copies it
};

bool ReadWhole(const std::string& path, std::string& out, struct stat& st, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = fstat(fileno(f), &st) == 0;
    if (ok) out.resize(static_cast<size_t>(st.st_size));
    size_t got = ok ? std::fread(out.data(), 1, out.size(), f) : 0;
    // A file that grew or shrank since its stat is read again to its end or cut to what was read.
    if (ok && got == out.size()) {
        char more[65536];
        size_t n;
        while ((n = std::fread(more, 1, sizeof more, f)) > 0) out.append(more, n);
    } else if (ok) {
        out.resize(got);
    }
    if (std::ferror(f)) {
        error = std::strerror(errno);
        ok = false;
    } else if (!ok) {
        error = std::strerror(errno);
    }
    std::fclose(f);
    return ok;
}

// Deflates one entry's contents as libzip does; false with the reason on failure.
bool Deflate(PackedEntry& e, const std::atomic<bool>* cancel) {
    std::string read;
    const std::string* data = e.text;
    if (e.fromFile) {
        struct stat st {};
        if (!ReadWhole(e.filePath, read, st, e.error)) return false;
        e.mtime = st.st_mtime;
        e.mode = st.st_mode;
        data = &read;
    }
    e.size = data->size();
    e.crc = static_cast<zip_uint32_t>(
        crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data->data()), data->size()));
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
        e.error = "cannot start compressing";
        return false;
    }
    e.deflated.resize(deflateBound(&z, static_cast<uLong>(data->size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data->data()));
    z.next_out = reinterpret_cast<Bytef*>(e.deflated.data());
    size_t inLeft = data->size();
    int rc = Z_OK;
    // In slices, so that a request to stop is seen while a large entry is compressed.
    while (rc == Z_OK) {
        if (cancel && cancel->load()) {
            deflateEnd(&z);
            e.error = "stopped";
            return false;
        }
        const size_t slice = std::min<size_t>(inLeft, 1 << 20);
        z.avail_in = static_cast<uInt>(slice);
        inLeft -= slice;
        const size_t outLeft =
            e.deflated.size() - static_cast<size_t>(z.next_out - reinterpret_cast<Bytef*>(e.deflated.data()));
        z.avail_out = static_cast<uInt>(std::min<size_t>(outLeft, UINT32_MAX));
        rc = deflate(&z, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_OK && z.avail_in != 0) rc = Z_BUF_ERROR;  // the bound was too small
    }
    const size_t made = static_cast<size_t>(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        e.error = "cannot compress";
        return false;
    }
    e.deflated.resize(made);
    return true;
}

// Hands libzip an entry's compressed bytes with their method, sizes and checksum, so that
// zip_close copies them instead of compressing again.
zip_int64_t PackedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* e = static_cast<PackedEntry*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: e->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
        const size_t n = std::min<size_t>(static_cast<size_t>(length), e->deflated.size() - e->offset);
        std::memcpy(data, e->deflated.data() + e->offset, n);
        e->offset += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, nullptr);
        if (!st) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME |
                    ZIP_STAT_ENCRYPTION_METHOD;
        st->size = e->size;
        st->comp_size = e->deflated.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->crc = e->crc;
        st->mtime = e->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, nullptr);
        if (!a) return -1;
        // What libzip's deflate step says of its output (version 2.0, "maximum" at level 9),
        // and for a file, what its file source says (made on Unix, the file's mode).
        a->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        a->version_needed = 20;
        a->general_purpose_bit_flags = 0x0002;
        a->general_purpose_bit_mask = 0x0006;
        if (e->fromFile) {
            a->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
            a->host_system = ZIP_OPSYS_UNIX;
            a->external_file_attributes = static_cast<zip_uint32_t>(e->mode) << 16;
        }
        return 0;
    }
    case ZIP_SOURCE_ERROR: {
        zip_error_t none;  // never set: reading memory cannot fail
        zip_error_init(&none);
        const zip_int64_t n = zip_error_to_data(&none, data, length);
        zip_error_fini(&none);
        return n;
    }
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE | zip_source_make_command_bitmap(ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default: return -1;
    }
}

// A metadata element with an id, and refining metas for it (property, value) after it.
void Refined(XmlWriter& w, const std::string& element, const std::string& id, const std::string& text,
             const std::vector<std::pair<std::string, std::string>>& refinements) {
    w.StartElement(element);
    if (!id.empty()) w.Attribute("id", id);
    w.Text(text);
    w.EndElement();
    w.Newline();
    for (const auto& [property, value] : refinements) {
        if (value.empty()) continue;
        w.StartElement("meta");
        w.Attribute("refines", "#" + id);
        w.Attribute("property", property);
        if (property == "role") w.Attribute("scheme", "marc:relators");
        w.Text(value);
        w.EndElement();
        w.Newline();
    }
}

bool HasText(const std::string& s) { return s.find_first_not_of(" \t\r\n") != std::string::npos; }

// A relator code: three lower-case letters.
bool RelatorCode(const std::string& role) {
    return role.size() == 3 && std::all_of(role.begin(), role.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

void People(XmlWriter& w, const char* element, const char* idPrefix, const std::vector<pagerecord::Person>& people) {
    int n = 0;
    for (const pagerecord::Person& p : people) {
        if (!HasText(p.name)) continue;
        Refined(w, element, idPrefix + std::to_string(++n), p.name,
                {{"role", RelatorCode(p.role) ? p.role : ""}, {"file-as", p.fileAs}});
    }
}

void WriteMetadata(XmlWriter& w, const BookMetadata& m) {
    const pagerecord::BookInfo& d = m.details;
    w.StartElement("dc:identifier");
    w.Attribute("id", "bookid");
    w.Text(m.identifier);
    w.EndElement();
    w.Newline();
    // The ISBN and ASIN also as identifiers of their own.
    if (const std::string isbn = pagerecord::IsbnDigits(d.isbn); !isbn.empty()) {
        Refined(w, "dc:identifier", "isbn", "urn:isbn:" + isbn, {});
    }
    if (HasText(d.asin)) Refined(w, "dc:identifier", "asin", d.asin, {});
    Refined(w, "dc:title", "title", m.title, {{"file-as", d.titleFileAs}});
    if (!d.creators.empty())
        People(w, "dc:creator", "creator", d.creators);
    else if (HasText(m.author))
        Refined(w, "dc:creator", "creator1", m.author, {});
    People(w, "dc:contributor", "contributor", d.contributors);
    if (HasText(d.publisher)) Refined(w, "dc:publisher", "", d.publisher, {});
    if (const std::string date = pagerecord::DatePart(d.date); !date.empty()) Refined(w, "dc:date", "", date, {});
    if (HasText(d.description)) Refined(w, "dc:description", "", d.description, {});
    for (const std::string& subject : d.subjects)
        if (HasText(subject)) Refined(w, "dc:subject", "", subject, {});
    w.Element("dc:language", m.language);
    w.Newline();
    if (HasText(d.rights)) Refined(w, "dc:rights", "", d.rights, {});
    if (HasText(d.source)) Refined(w, "dc:source", "", d.source, {});
    if (HasText(d.series)) {
        w.StartElement("meta");
        w.Attribute("property", "belongs-to-collection");
        w.Attribute("id", "series");
        w.Text(d.series);
        w.EndElement();
        w.Newline();
        const std::vector<std::pair<std::string, std::string>> refinements = {{"collection-type", "series"},
                                                                              {"group-position", d.seriesIndex}};
        for (const auto& [property, value] : refinements) {
            if (!HasText(value)) continue;
            w.StartElement("meta");
            w.Attribute("refines", "#series");
            w.Attribute("property", property);
            w.Text(value);
            w.EndElement();
            w.Newline();
        }
    }
    w.StartElement("meta");
    w.Attribute("property", "dcterms:modified");
    w.Text(m.modified);
    w.EndElement();
    w.Newline();
}

}  // namespace

// Keeps a stack of the levels still open; an entry first closes those at its own level or deeper,
// and its depth is the stack size after it is pushed. Levels 2, 3, 1, 3 give depths 1, 2, 1, 2.
// The first depth is 1 and a depth exceeds the one before it by at most 1, which the list building
// in NavigationDocument relies on.
std::vector<int> TocDepths(const std::vector<TocEntry>& toc) {
    std::vector<int> depths, open;
    for (auto& e : toc) {
        while (!open.empty() && open.back() >= e.level) open.pop_back();
        open.push_back(e.level);
        depths.push_back(static_cast<int>(open.size()));
    }
    return depths;
}

bool PackageDocument(const PackageContents& c, std::string& out, std::string& error) {
    const BookMetadata& m = c.metadata;
    std::string coverId;
    for (auto& im : c.images)
        if (!c.coverImageHref.empty() && im.href == c.coverImageHref) coverId = im.id;
    XmlWriter w;
    w.StartDocument();
    w.StartElement("package");
    w.Attribute("xmlns", "http://www.idpf.org/2007/opf");
    w.Attribute("version", "3.0");
    w.Attribute("unique-identifier", "bookid");
    w.Attribute("xml:lang", m.language);
    w.Newline();
    w.StartElement("metadata");
    w.Attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
    w.Newline();
    WriteMetadata(w, m);
    if (!coverId.empty()) {
        w.StartElement("meta");
        w.Attribute("name", "cover");
        w.Attribute("content", coverId);
        w.EndElement();
        w.Newline();
    }
    w.EndElement();  // metadata
    w.Newline();
    auto item = [&](const std::string& id, const std::string& href, const std::string& type,
                    const std::string& properties) {
        w.StartElement("item");
        w.Attribute("id", id);
        w.Attribute("href", href);
        w.Attribute("media-type", type);
        if (!properties.empty()) w.Attribute("properties", properties);
        w.EndElement();
        w.Newline();
    };
    w.StartElement("manifest");
    w.Newline();
    item("nav", "nav.xhtml", "application/xhtml+xml", "nav");
    item("ncx", "toc.ncx", "application/x-dtbncx+xml", "");
    item("style", "style.css", "text/css", "");
    if (c.hasBookStyleSheet) item("bookstyle", "book.css", "text/css", "");
    for (auto& f : c.files) item(f.id, f.href, "application/xhtml+xml", "");
    for (auto& im : c.images) item(im.id, im.href, im.mediaType, im.id == coverId ? "cover-image" : "");
    w.EndElement();  // manifest
    w.Newline();
    w.StartElement("spine");
    w.Attribute("toc", "ncx");
    w.Newline();
    for (auto& f : c.files) {
        w.StartElement("itemref");
        w.Attribute("idref", f.id);
        w.EndElement();
        w.Newline();
    }
    // The navigation document is in the spine, out of the reading order, so that the
    // contents landmark may lead to it.
    w.StartElement("itemref");
    w.Attribute("idref", "nav");
    w.Attribute("linear", "no");
    w.EndElement();
    w.Newline();
    w.EndElement();  // spine
    w.Newline();
    // The same landmarks for readers of the older format.
    w.StartElement("guide");
    w.Newline();
    auto reference = [&](const char* type, const char* title, const std::string& href) {
        w.StartElement("reference");
        w.Attribute("type", type);
        w.Attribute("title", title);
        w.Attribute("href", href);
        w.EndElement();
        w.Newline();
    };
    reference("toc", "Contents", "nav.xhtml");
    if (!c.bodyMatterHref.empty()) reference("text", "Start of the text", c.bodyMatterHref);
    w.EndElement();  // guide
    w.Newline();
    w.EndElement();  // package
    return w.Finish(out, error);
}

bool NavigationDocument(const PackageContents& c, std::string& out, std::string& error) {
    std::vector<TocEntry> toc = UsableToc(c);
    std::vector<int> depths = TocDepths(toc);
    const std::string& lang = c.metadata.language;
    XmlWriter w;
    WriteXhtmlHead(w, c.metadata.title, lang, {});
    w.StartElement("body");
    w.Newline();
    w.StartElement("nav");
    w.Attribute("epub:type", "toc");
    w.Attribute("id", "toc");
    w.Newline();
    w.Element("h1", "Contents");
    w.Newline();
    // Each deeper entry opens a list inside the item before it; a shallower one closes
    // the items and lists down to its own depth.
    int depth = 0;
    for (size_t i = 0; i < toc.size(); ++i) {
        const int d = depths[i];
        if (d > depth) {
            if (depth > 0) w.Newline();
            w.StartElement("ol");
            w.Newline();
        } else {
            w.EndElement();  // li
            w.Newline();
            for (; depth > d; --depth) {
                w.EndElement();  // ol
                w.Newline();
                w.EndElement();  // li
                w.Newline();
            }
        }
        depth = d;
        w.StartElement("li");
        w.StartElement("a");
        w.Attribute("href", toc[i].href);
        w.Text(toc[i].title);
        w.EndElement();
    }
    for (; depth > 0; --depth) {
        w.EndElement();  // li
        w.Newline();
        w.EndElement();  // ol
        w.Newline();
    }
    w.EndElement();  // nav
    w.Newline();
    // Landmarks: the contents, and where the text begins, so that a reader opens there.
    w.StartElement("nav");
    w.Attribute("epub:type", "landmarks");
    w.Attribute("id", "landmarks");
    w.Attribute("hidden", "hidden");
    w.Newline();
    w.Element("h2", "Landmarks");
    w.Newline();
    w.StartElement("ol");
    w.Newline();
    auto landmark = [&](const char* type, const std::string& href, const char* label) {
        w.StartElement("li");
        w.StartElement("a");
        w.Attribute("epub:type", type);
        w.Attribute("href", href);
        w.Text(label);
        w.EndElement();
        w.EndElement();
        w.Newline();
    };
    landmark("toc", "nav.xhtml#toc", "Contents");
    if (!c.bodyMatterHref.empty()) landmark("bodymatter", c.bodyMatterHref, "Start of the text");
    w.EndElement();  // ol
    w.Newline();
    w.EndElement();  // nav
    w.Newline();
    w.EndElement();  // body
    w.Newline();
    w.EndElement();  // html
    return w.Finish(out, error);
}

bool NcxDocument(const PackageContents& c, std::string& out, std::string& error) {
    std::vector<TocEntry> toc = UsableToc(c);
    std::vector<int> depths = TocDepths(toc);
    int maxDepth = 1;
    for (int d : depths) maxDepth = std::max(maxDepth, d);
    XmlWriter w;
    auto meta = [&](const std::string& name, const std::string& content) {
        w.StartElement("meta");
        w.Attribute("name", name);
        w.Attribute("content", content);
        w.EndElement();
        w.Newline();
    };
    auto textElement = [&](const std::string& name, const std::string& text) {
        w.StartElement(name);
        w.Element("text", text);
        w.EndElement();
        w.Newline();
    };
    w.StartDocument();
    w.StartElement("ncx");
    w.Attribute("xmlns", "http://www.daisy.org/z3986/2005/ncx/");
    w.Attribute("version", "2005-1");
    w.Attribute("xml:lang", c.metadata.language);
    w.Newline();
    w.StartElement("head");
    w.Newline();
    meta("dtb:uid", c.metadata.identifier);
    meta("dtb:depth", std::to_string(maxDepth));
    meta("dtb:totalPageCount", "0");
    meta("dtb:maxPageNumber", "0");
    w.EndElement();  // head
    w.Newline();
    textElement("docTitle", c.metadata.title);
    if (!c.metadata.author.empty()) textElement("docAuthor", c.metadata.author);
    w.StartElement("navMap");
    w.Newline();
    int depth = 0;
    for (size_t i = 0; i < toc.size(); ++i) {
        const int d = depths[i];
        for (; depth >= d; --depth) {
            w.EndElement();  // navPoint
            w.Newline();
        }
        depth = d;
        w.StartElement("navPoint");
        w.Attribute("id", "np" + std::to_string(i + 1));
        w.Attribute("playOrder", std::to_string(i + 1));
        w.Newline();
        textElement("navLabel", toc[i].title);
        w.StartElement("content");
        w.Attribute("src", toc[i].href);
        w.EndElement();
        w.Newline();
    }
    for (; depth > 0; --depth) {
        w.EndElement();  // navPoint
        w.Newline();
    }
    w.EndElement();  // navMap
    w.Newline();
    w.EndElement();  // ncx
    return w.Finish(out, error);
}

bool WriteEpub(const std::string& zipPath, const PackageContents& contents, const std::atomic<bool>* cancel,
               std::string& error) {
    int code = 0;
    zip_t* zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = std::string("cannot create the EPUB: ") + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    if (cancel)
        zip_register_cancel_callback_with_state(zip, CancelRequested, nullptr, const_cast<std::atomic<bool>*>(cancel));

    // The entries in archive order. What is deflated is compressed first, on several threads;
    // an entry that cannot be made so (one that deflating does not shrink, or one whose file
    // cannot be read) is handed to libzip as before, which then stores it or reports it as it
    // always has.
    std::deque<std::string> texts;  // kept alive until the archive is closed
    std::deque<PackedEntry> entries;
    std::vector<std::pair<PackedEntry*, bool>> order;  // each entry, stored or deflated
    bool ok = true;
    auto addText = [&](const std::string& name, std::string text, bool store) {
        texts.push_back(std::move(text));
        PackedEntry& e = entries.emplace_back();
        e.name = name;
        e.text = &texts.back();
        e.mtime = std::time(nullptr);
        order.emplace_back(&e, store);
    };
    auto addFile = [&](const std::string& name, const std::string& path, bool store) {
        PackedEntry& e = entries.emplace_back();
        e.name = name;
        e.filePath = path;
        e.fromFile = true;
        order.emplace_back(&e, store);
    };

    addText("mimetype", kMimetype, true);
    addText("META-INF/container.xml", kContainer, false);
    const struct {
        const char* name;
        bool (*make)(const PackageContents&, std::string&, std::string&);
    } documents[] = {{"OEBPS/content.opf", PackageDocument},
                     {"OEBPS/nav.xhtml", NavigationDocument},
                     {"OEBPS/toc.ncx", NcxDocument}};
    for (auto& d : documents) {
        std::string text, reason;
        if (ok && !d.make(contents, text, reason)) {
            error = std::string("cannot make ") + d.name + ": " + reason;
            ok = false;
        }
        addText(d.name, std::move(text), false);
    }
    addText("OEBPS/style.css", contents.hasBookStyleSheet ? kStyleBesideBook : kStyle, false);
    if (contents.hasBookStyleSheet) addText("OEBPS/book.css", contents.bookStyleSheet, false);
    for (auto& f : contents.files) addFile("OEBPS/" + f.href, f.filePath, false);
    for (auto& im : contents.images) addFile("OEBPS/" + im.href, im.filePath, true);

    std::vector<PackedEntry*> work;
    for (auto& [e, store] : order)
        if (!store && (e->fromFile || !e->text->empty())) work.push_back(e);
    std::atomic<size_t> next{0};
    auto pack = [&] {
        for (size_t i; (i = next.fetch_add(1)) < work.size();) {
            try {
                if (!Deflate(*work[i], cancel)) work[i]->deflated.clear();
            } catch (const std::bad_alloc&) {
                work[i]->error = "out of memory";
                std::string().swap(work[i]->deflated);
            }
        }
    };
    if (ok) {
        const unsigned threads =
            std::min<unsigned>({kMaxPackers, static_cast<unsigned>(std::max(1, platform::UsableCores())),
                                static_cast<unsigned>(work.size())});
        std::vector<std::thread> packers;
        for (unsigned t = 1; t < threads; ++t) {
            try {
                packers.emplace_back(pack);
            } catch (const std::system_error&) {
                break;  // the threads already started, and this one, do the work
            }
        }
        pack();
        for (auto& t : packers) t.join();
    }

    auto add = [&](const std::string& name, zip_source_t* source, bool store) {
        if (!ok) {
            if (source) zip_source_free(source);
            return;
        }
        zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            error = "cannot add " + name + " to the EPUB: " + zip_strerror(zip);
            ok = false;
            return;
        }
        if (store) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    };
    for (auto& [e, store] : order) {
        zip_source_t* source;
        // Where deflating does not make an entry smaller, libzip may store it instead: such
        // an entry, like an empty one, is left to libzip to decide.
        if (!store && e->error.empty() && e->size > 0 && e->deflated.size() < e->size)
            source = zip_source_function(zip, PackedSource, e);
        else if (e->fromFile)
            source = zip_source_file(zip, e->filePath.c_str(), 0, 0);
        else
            source = zip_source_buffer(zip, e->text->data(), e->text->size(), 0);
        add(e->name, source, store);
    }

    if (ok && zip_close(zip) == 0) return true;
    if (ok) error = std::string("cannot write the EPUB: ") + zip_strerror(zip);
    zip_discard(zip);
    std::remove(zipPath.c_str());
    return false;
}

}  // namespace pdf2epub
