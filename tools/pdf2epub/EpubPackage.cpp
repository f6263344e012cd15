// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/EpubPackage.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "tools/pdf2epub/XmlWriter.h"

namespace pdf2epub {

namespace {

const char* const kMimetype = "application/epub+zip";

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
    std::vector<TocEntry> toc;
    for (auto& e : c.toc) {
        TocEntry entry = e;
        if (entry.title.find_first_not_of(" \t") == std::string::npos)
            entry.title = "Section " + std::to_string(toc.size() + 1);
        toc.push_back(entry);
    }
    if (toc.empty()) {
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

int CancelRequested(zip_t*, void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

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

    std::deque<std::string> texts;  // kept alive until the archive is closed
    bool ok = true;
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
    auto addText = [&](const std::string& name, std::string text) {
        texts.push_back(std::move(text));
        add(name, zip_source_buffer(zip, texts.back().data(), texts.back().size(), 0), false);
    };

    texts.emplace_back(kMimetype);
    add("mimetype", zip_source_buffer(zip, texts.back().data(), texts.back().size(), 0), true);
    addText("META-INF/container.xml", kContainer);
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
        addText(d.name, std::move(text));
    }
    addText("OEBPS/style.css", contents.hasBookStyleSheet ? kStyleBesideBook : kStyle);
    if (contents.hasBookStyleSheet) addText("OEBPS/book.css", contents.bookStyleSheet);
    for (auto& f : contents.files) add("OEBPS/" + f.href, zip_source_file(zip, f.filePath.c_str(), 0, 0), false);
    for (auto& im : contents.images) add("OEBPS/" + im.href, zip_source_file(zip, im.filePath.c_str(), 0, 0), true);

    if (ok && zip_close(zip) == 0) return true;
    if (ok) error = std::string("cannot write the EPUB: ") + zip_strerror(zip);
    zip_discard(zip);
    std::remove(zipPath.c_str());
    return false;
}

}  // namespace pdf2epub
