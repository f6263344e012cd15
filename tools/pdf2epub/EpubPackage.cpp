/*
 * Turns the gathered book data into an EPUB archive with libzip. WriteEpub opens the archive, adds
 * the generated text parts and then the content and picture files, and does the real writing when
 * it closes the archive. PackageDocument lists those files as manifest and spine, while
 * NavigationDocument and NcxDocument render the same table of contents in two formats. Both of
 * these take their entries from UsableToc and their nesting from TocDepths, so the two tables
 * agree. Names under OEBPS/ are the hrefs of the manifest with that prefix added.
 */
#include "tools/pdf2epub/EpubPackage.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "tools/pdf2epub/XmlText.h"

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

// Title, author and identifier are escaped here. Language, date, ids, hrefs and media types go in
// as they are, so they must already be valid inside XML.
std::string PackageDocument(const PackageContents& c) {
    const BookMetadata& m = c.metadata;
    // Stays empty when no stored image has the cover's href; the book then gets no cover metadata.
    std::string coverId;
    for (auto& im : c.images)
        if (!c.coverImageHref.empty() && im.href == c.coverImageHref) coverId = im.id;
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" xml:lang=\"" +
        m.language + "\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    s += "<dc:identifier id=\"bookid\">" + XmlEscape(m.identifier) + "</dc:identifier>\n";
    s += "<dc:title>" + XmlEscape(m.title) + "</dc:title>\n";
    if (!m.author.empty()) s += "<dc:creator>" + XmlEscape(m.author) + "</dc:creator>\n";
    s += "<dc:language>" + m.language + "</dc:language>\n";
    s += "<meta property=\"dcterms:modified\">" + m.modified + "</meta>\n";
    // The EPUB 2 way of naming the cover; the cover-image property in the manifest below is the
    // EPUB 3 way.
    if (!coverId.empty()) s += "<meta name=\"cover\" content=\"" + coverId + "\"/>\n";
    s += "</metadata>\n<manifest>\n"
         "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
         "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
         "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n";
    for (auto& f : c.files)
        s += "<item id=\"" + f.id + "\" href=\"" + f.href + "\" media-type=\"application/xhtml+xml\"/>\n";
    for (auto& im : c.images) {
        s += "<item id=\"" + im.id + "\" href=\"" + im.href + "\" media-type=\"" + im.mediaType + "\"";
        if (im.id == coverId) s += " properties=\"cover-image\"";
        s += "/>\n";
    }
    // The toc attribute refers to the manifest id of toc.ncx, and the order of the itemrefs is the
    // reading order.
    s += "</manifest>\n<spine toc=\"ncx\">\n";
    for (auto& f : c.files) s += "<itemref idref=\"" + f.id + "\"/>\n";
    s += "</spine>\n</package>\n";
    return s;
}

std::string NavigationDocument(const PackageContents& c) {
    std::vector<TocEntry> toc = UsableToc(c);
    std::vector<int> depths = TocDepths(toc);
    const std::string& lang = c.metadata.language;
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"" +
        lang + "\" xml:lang=\"" + lang + "\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" +
        XmlEscape(c.metadata.title) +
        "</title>\n</head>\n<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>Contents</h1>\n";
    // Depth of the item left open by the previous pass; 0 means no list has been opened yet.
    int depth = 0;
    for (size_t i = 0; i < toc.size(); ++i) {
        int d = depths[i];
        if (d > depth) {
            s += "\n<ol>\n";  // d is depth + 1: the list opens inside the open item
        } else {
            // Closes the previous item, then one list and its enclosing item for each level
            // climbed. Going from depth 3 to 1 writes one </li> and two </ol></li> pairs, after
            // which the new item is a sibling in the outermost list.
            s += "</li>\n";
            for (; depth > d; --depth) s += "</ol>\n</li>\n";
        }
        depth = d;
        s += "<li><a href=\"" + XmlEscape(toc[i].href) + "\">" + XmlEscape(toc[i].title) + "</a>";
    }
    // UsableToc returns at least one entry, so an item is open here. The loop stops at 1 because
    // the outermost list has no enclosing item and is closed separately.
    s += "</li>\n";
    for (; depth > 1; --depth) s += "</ol>\n</li>\n";
    s += "</ol>\n</nav>\n</body>\n</html>\n";
    return s;
}

std::string NcxDocument(const PackageContents& c) {
    std::vector<TocEntry> toc = UsableToc(c);
    std::vector<int> depths = TocDepths(toc);
    int maxDepth = 1;
    for (int d : depths) maxDepth = std::max(maxDepth, d);
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
        c.metadata.language + "\">\n<head>\n<meta name=\"dtb:uid\" content=\"" + XmlEscape(c.metadata.identifier) +
        "\"/>\n<meta name=\"dtb:depth\" content=\"" + std::to_string(maxDepth) +
        "\"/>\n<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
        "</head>\n<docTitle><text>" +
        XmlEscape(c.metadata.title) + "</text></docTitle>\n";
    if (!c.metadata.author.empty()) s += "<docAuthor><text>" + XmlEscape(c.metadata.author) + "</text></docAuthor>\n";
    s += "<navMap>\n";
    int depth = 0;
    for (size_t i = 0; i < toc.size(); ++i) {
        int d = depths[i];
        // A navPoint nests directly in its parent without a list element, so one loop covers
        // siblings and climbs: from depth 2 to 1 it closes two, from 2 to 2 one, and from 1 to 2
        // none.
        for (; depth >= d; --depth) s += "</navPoint>\n";
        depth = d;
        s += "<navPoint id=\"np" + std::to_string(i + 1) + "\" playOrder=\"" + std::to_string(i + 1) +
             "\">\n<navLabel><text>" + XmlEscape(toc[i].title) + "</text></navLabel>\n<content src=\"" +
             XmlEscape(toc[i].href) + "\"/>\n";
    }
    for (; depth > 0; --depth) s += "</navPoint>\n";
    s += "</navMap>\n</ncx>\n";
    return s;
}

bool WriteEpub(const std::string& zipPath, const PackageContents& contents, const std::atomic<bool>* cancel,
               std::string& error) {
    int code = 0;
    zip_t* zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        // No archive exists to ask for a message, so the text is made from the bare error code.
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = std::string("cannot create the EPUB: ") + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    // The const_cast is only there because libzip takes a plain void pointer; the callback just
    // loads the flag.
    if (cancel)
        zip_register_cancel_callback_with_state(zip, CancelRequested, nullptr, const_cast<std::atomic<bool>*>(cancel));

    // The zip sources point into these strings without copying them. A deque leaves its elements
    // in place when it grows at the end, whereas a vector could move them and leave the pointers
    // dangling.
    std::deque<std::string> texts;  // kept alive until the archive is closed
    bool ok = true;
    // Owns `source` until zip_file_add succeeds, after which the archive does; on every other path
    // it is freed here. After the first failure later calls only free their source, so the first
    // error message is kept.
    auto add = [&](const std::string& name, zip_source_t* source, bool store) {
        if (!ok) {
            if (source) zip_source_free(source);
            return;
        }
        // A null source means libzip could not create it; it takes the same error path as a failed
        // add.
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
        // Stored first, so that the buffer source below points at the lasting copy and not at the
        // parameter.
        texts.push_back(std::move(text));
        add(name, zip_source_buffer(zip, texts.back().data(), texts.back().size(), 0), false);
    };

    // Must remain the first entry added, and uncompressed, because readers identify an EPUB by
    // these bytes near the start of the file.
    texts.emplace_back(kMimetype);
    add("mimetype", zip_source_buffer(zip, texts.back().data(), texts.back().size(), 0), true);
    addText("META-INF/container.xml", kContainer);
    addText("OEBPS/content.opf", PackageDocument(contents));
    addText("OEBPS/nav.xhtml", NavigationDocument(contents));
    addText("OEBPS/toc.ncx", NcxDocument(contents));
    addText("OEBPS/style.css", kStyle);
    // The scratch files are read during zip_close, so they must exist until then.
    for (auto& f : contents.files) add("OEBPS/" + f.href, zip_source_file(zip, f.filePath.c_str(), 0, 0), false);
    // Pictures are stored as they are: JPEG and PNG data is already compressed and would hardly
    // shrink.
    for (auto& im : contents.images) add("OEBPS/" + im.href, zip_source_file(zip, im.filePath.c_str(), 0, 0), true);

    // A failed or cancelled zip_close leaves the archive allocated, so it still has to be
    // discarded. The message is read before that, as zip_discard frees the archive.
    if (ok && zip_close(zip) == 0) return true;
    if (ok) error = std::string("cannot write the EPUB: ") + zip_strerror(zip);
    zip_discard(zip);
    std::remove(zipPath.c_str());
    return false;
}

}  // namespace pdf2epub
