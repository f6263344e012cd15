// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookcheck/EpubContents.h"

#include <libxml/uri.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "bookcheck/XmlHelpers.h"

namespace bookcheck {

namespace {

// The most bytes of text documents read at once on several threads; a document larger than
// this is read alone.
constexpr uint64_t kMaxBytesReadTogether = 2u << 20;

// No network access for external parts, and no messages from libxml2 on standard error: a failed
// parse shows as a null document, which the callers turn into a problem.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// The singular is a whole phrase without a number: 1 gives "a link leads nowhere", 3 gives "3
// links lead nowhere". Callers skip a count of 0.
std::string Counted(size_t count, const char* one, const char* many) {
    return count == 1 ? std::string(one) : std::to_string(count) + " " + many;
}

struct UriFree {
    void operator()(xmlURI* uri) const { xmlFreeURI(uri); }
};
using UriPtr = std::unique_ptr<xmlURI, UriFree>;

struct XmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;

const xmlChar* XmlText(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// The characters of a reference that a URI may hold as they are; a reading system escapes
// the others (spaces, letters beyond ASCII) before it resolves the reference.
constexpr const char kUriKept[] = "/#%?:;@&=+$,!~*'()[]-._";

// The reference with what a URI may not hold escaped, "" when even that is no URI.
std::string Escaped(const std::string& reference) {
    const XmlCharPtr escaped(xmlURIEscapeStr(XmlText(reference), reinterpret_cast<const xmlChar*>(kUriKept)));
    return escaped ? std::string(reinterpret_cast<const char*>(escaped.get())) : std::string();
}

// href parsed as a URI reference (its path and fragment unescaped), escaped first when it
// holds characters a URI may not; null when it is no reference at all.
UriPtr ParseReference(const std::string& href) {
    if (xmlURI* uri = xmlParseURI(href.c_str())) return UriPtr(uri);
    const std::string escaped = Escaped(href);
    return UriPtr(escaped.empty() ? nullptr : xmlParseURI(escaped.c_str()));
}

// The entries of the package resolved as URIs under this root: a result outside it climbed
// out of the package.
constexpr std::string_view kPackageRoot = "epub:/package/";

// The entry a relative reference in entry `from` leads to ("" for from: the top of the
// package), resolved the way a reading system resolves it, "." and ".." taken out; nullopt
// when it climbs out of the package or is no reference.
std::optional<std::string> Resolve(const std::string& from, const std::string& reference) {
    const std::string base = std::string(kPackageRoot) + Escaped(from);
    std::string relative = reference;
    if (UriPtr parsed{xmlParseURI(reference.c_str())}; !parsed) relative = Escaped(reference);
    // An absolute path starts at the top of the package.
    if (relative.starts_with('/')) relative = std::string(kPackageRoot) + relative.substr(1);
    const XmlCharPtr built(xmlBuildURI(XmlText(relative), XmlText(base)));
    const UriPtr uri(built ? xmlParseURI(reinterpret_cast<const char*>(built.get())) : nullptr);
    if (!uri || !uri->path) return std::nullopt;
    const std::string_view path(uri->path);
    const std::string_view top = kPackageRoot.substr(kPackageRoot.find(':') + 1);
    if (!path.starts_with(top)) return std::nullopt;
    return std::string(path.substr(top.size()));
}

struct Reference {
    std::string path;      // entry the reference leads to
    std::string fragment;  // "" for none
};

class EpubReader {
public:
    EpubReader(std::string path, zip_t* archive, EpubFigures& figures, const EpubLimits& limits,
               EpubDocuments* documents, int threads)
        : m_path(std::move(path)),
          m_threads(threads),
          m_zip(archive),
          m_figures(figures),
          m_limits(limits),
          m_documents(documents),
          m_start(std::chrono::steady_clock::now()) {}

    void Read() {
        CheckMimetype();
        const std::optional<std::string> packagePath = PackagePath();
        if (!packagePath) return;
        XmlDocPtr package = ParseEntry(*packagePath, false);
        if (!package) {
            Problem(Has(*packagePath) ? "the package document is not well-formed" : "the package document is missing");
            return;
        }
        m_figures.bReadable = true;
        ReadPackage(xmlDocGetRootElement(package.get()), *packagePath);
        ReadSpine();
        ReadNavigation();
        // Links into documents the limits kept from being read would count as broken.
        if (m_figures.limit.empty()) ResolveLinks();
        if (!m_figures.limit.empty()) Problem("not checked whole: " + m_figures.limit);
        Keep(*packagePath, std::move(package));
    }

private:
    struct Item {
        std::string path;
        std::string properties;
    };

    void Problem(std::string text) { m_figures.problems.push_back(std::move(text)); }

    // Hands a well-formed document on to the caller's further reading.
    void Keep(const std::string& entry, XmlDocPtr doc) {
        if (m_documents && doc) m_documents->parsed[entry] = std::move(doc);
    }

    bool Has(const std::string& entry) const { return zip_name_locate(m_zip, entry.c_str(), 0) >= 0; }

    // Ends the reading at a limit: nothing more is read, and the figures say why.
    void Stop(std::string limit) {
        if (m_figures.limit.empty()) m_figures.limit = std::move(limit);
    }

    // Whether a limit ended the reading, the time limit included.
    bool Stopped() {
        if (m_figures.limit.empty() &&
            std::chrono::steady_clock::now() - m_start > std::chrono::milliseconds(m_limits.nMaxMilliseconds))
            Stop("the check took longer than " + Figure(m_limits.nMaxMilliseconds, 1000, "s"));
        return !m_figures.limit.empty();
    }

    static std::string Figure(uint64_t value, uint64_t unit, const char* name) {
        return value % unit == 0 ? std::to_string(value / unit) + " " + name
                                 : std::to_string(value) + " " + (unit == 1000 ? "ms" : "bytes");
    }

    // The entry's bytes, within the limits of one document and of all of them together.
    std::optional<std::string> ReadEntry(const std::string& entry) {
        if (Stopped()) return std::nullopt;
        zip_stat_t stat;
        if (zip_stat(m_zip, entry.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
        if (stat.size > m_limits.nMaxDocumentBytes) {
            Stop("a document is larger than " + Figure(m_limits.nMaxDocumentBytes, 1u << 20, "MB"));
            return std::nullopt;
        }
        if (stat.size > m_limits.nMaxTotalBytes - m_bytesRead) {
            Stop("the documents are larger than " + Figure(m_limits.nMaxTotalBytes, 1u << 20, "MB") + " together");
            return std::nullopt;
        }
        m_bytesRead += stat.size;
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(m_zip, entry.c_str(), 0), zip_fclose);
        if (!file) return std::nullopt;
        std::string bytes(stat.size, '\0');
        if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) return std::nullopt;
        return bytes;
    }

    // The entry parsed as XML; with recover, whatever a forgiving reader would make of it.
    XmlDocPtr ParseEntry(const std::string& entry, bool recover) {
        const std::optional<std::string> bytes = ReadEntry(entry);
        if (!bytes) return nullptr;
        return XmlDocPtr(xmlReadMemory(bytes->data(), static_cast<int>(bytes->size()), entry.c_str(), nullptr,
                                       kXmlOptions | (recover ? XML_PARSE_RECOVER : 0)));
    }

    void CheckMimetype() {
        const zip_int64_t index = zip_name_locate(m_zip, "mimetype", 0);
        if (index < 0) {
            Problem("mimetype is missing");
            return;
        }
        if (index != 0) Problem("mimetype is not the first entry");
        zip_stat_t stat;
        if (zip_stat_index(m_zip, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_METHOD) &&
            stat.comp_method != ZIP_CM_STORE)
            Problem("mimetype is compressed");
        // The content must match exactly, so even a trailing line feed is reported; an entry that
        // cannot be read counts as a mismatch too.
        if (ReadEntry("mimetype").value_or("") != "application/epub+zip") Problem("mimetype names no EPUB");
    }

    std::optional<std::string> PackagePath() {
        XmlDocPtr container = ParseEntry("META-INF/container.xml", false);
        if (!container) {
            Problem(Has("META-INF/container.xml") ? "container.xml is not well-formed" : "container.xml is missing");
            return std::nullopt;
        }
        std::string path;
        ForEachElement(xmlDocGetRootElement(container.get()), [&](xmlNode* element) {
            if (path.empty() && NodeName(element) == "rootfile")
                path = Resolve("", Attribute(element, "full-path")).value_or("");
            return path.empty();
        });
        if (path.empty()) {
            Problem("container.xml names no package document");
            return std::nullopt;
        }
        return path;
    }

    void ReadPackage(xmlNode* root, const std::string& packagePath) {
        size_t missing = 0;
        ForEachElement(root, [&](xmlNode* element) {
            const std::string_view name = NodeName(element);
            if (name == "item") {
                const std::optional<std::string> path = Resolve(packagePath, Attribute(element, "href"));
                if (!path || !Has(*path)) ++missing;
                if (path) m_items[Attribute(element, "id")] = {*path, Attribute(element, "properties")};
            } else if (name == "itemref") {
                // The reading order: an item out of it (the navigation document) is no text of the book.
                if (Attribute(element, "linear") != "no") m_spineIds.push_back(Attribute(element, "idref"));
            }
            return true;
        });
        if (missing) Problem(Counted(missing, "a manifest item is missing", "manifest items are missing"));
    }

    // One text document of the reading order, read and counted on its own, on any thread.
    struct Chapter {
        std::string path;
        bool bStat = false;  // its size is known
        uint64_t size = 0;
        bool bDone = false;        // it was read and counted (not left for a time limit)
        bool bRead = false;        // its bytes could be read
        bool bWellFormed = false;  // it parsed as XML
        bool bRecovered = false;   // not well-formed, but a forgiving reader makes a document of it
        bool bHasRoot = false;
        WordCounts words;
        BlockCounts blocks;
        std::unordered_set<std::string> ids;  // at most one more than a document may hold
        std::vector<Reference> links;
        std::vector<std::string> images;  // the entries its images name
    };

    bool PastTime() const {
        return std::chrono::steady_clock::now() - m_start > std::chrono::milliseconds(m_limits.nMaxMilliseconds);
    }

    // Reads and counts one chapter from archive (a handle of the calling thread's own); the
    // caller marks it done.
    void CountChapter(zip_t* archive, Chapter& chapter) const {
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive, chapter.path.c_str(), 0), zip_fclose);
        if (!file) return;
        std::string bytes(chapter.size, '\0');
        if (zip_fread(file.get(), bytes.data(), chapter.size) != static_cast<zip_int64_t>(chapter.size)) return;
        chapter.bRead = true;
        const auto parse = [&](int options) {
            return XmlDocPtr(
                xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), chapter.path.c_str(), nullptr, options));
        };
        XmlDocPtr doc = parse(kXmlOptions);
        chapter.bWellFormed = doc != nullptr;
        if (!doc) {
            doc = parse(kXmlOptions | XML_PARSE_RECOVER);
            chapter.bRecovered = doc != nullptr;
            if (!doc) return;
        }
        xmlNode* root = xmlDocGetRootElement(doc.get());
        chapter.bHasRoot = root != nullptr;
        if (!root) return;
        CountNodeWords(root, chapter.words);
        CountBlocks(root, chapter.blocks, LineBreakSource::AnyLineEnd);
        ForEachElement(root, [&](xmlNode* element) {
            if (chapter.ids.size() > m_limits.nMaxDocumentIds) return false;
            std::string id = Attribute(element, "id");
            if (!id.empty()) chapter.ids.insert(std::move(id));
            return true;
        });
        ForEachElement(root, [&](xmlNode* element) {
            const std::string_view name = NodeName(element);
            if (name == "a") {
                if (std::optional<Reference> target = Target(chapter.path, Attribute(element, "href")))
                    chapter.links.push_back(*target);
            } else if (name == "img" || name == "image") {
                const std::string src = Attribute(element, name == "img" ? "src" : "href");
                if (std::optional<Reference> target = Target(chapter.path, src)) chapter.images.push_back(target->path);
            }
            return true;
        });
    }

    // What the chapters added so far left to the ones after them.
    struct Merge {
        size_t next = 0;     // the first chapter not yet added
        bool ended = false;  // a limit ended the reading: no more chapters are read
        size_t illFormed = 0;
        std::set<std::string> images;
    };

    // Reads and counts chapters[0, counted) on up to m_threads threads, and adds each to the
    // figures in the reading order as soon as it and those before it are done, so that no more
    // than a few chapters beyond the last one added are held at once and none is read once a
    // limit has ended the reading. A chapter the time limit leaves unread stays not done.
    void CountChapters(std::vector<Chapter>& chapters, size_t counted, Merge& merge) {
        const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(m_threads, 1)), counted);
        std::mutex lock;
        std::condition_variable advanced;
        size_t next = 0;
        // The chapters being read and their bytes: a large one is read alone, so that the
        // check of a book of a few large documents takes no more memory than reading them one
        // after another.
        size_t reading = 0;
        uint64_t readingBytes = 0;
        const auto mayTake = [&] {
            return next < merge.next + 2 * threads &&
                   (reading == 0 || readingBytes + chapters[next].size <= kMaxBytesReadTogether);
        };
        // What a thread ran into (out of memory), given on to the caller once all have ended.
        std::exception_ptr failure;
        auto work = [&](zip_t* archive) {
            std::unique_lock<std::mutex> held(lock);
            try {
                for (;;) {
                    advanced.wait(held, [&] { return merge.ended || next >= counted || mayTake(); });
                    if (merge.ended || next >= counted) return;
                    Chapter& chapter = chapters[next++];
                    ++reading;
                    readingBytes += chapter.size;
                    held.unlock();
                    const bool late = PastTime();
                    if (!late) CountChapter(archive, chapter);
                    held.lock();
                    --reading;
                    readingBytes -= chapter.size;
                    // Done only now, under the lock, where the adding looks for it.
                    chapter.bDone = !late;
                    if (late) merge.ended = true;
                    while (!merge.ended && merge.next < counted && chapters[merge.next].bDone) {
                        if (!AddChapter(chapters[merge.next], merge)) break;
                        ++merge.next;
                    }
                    if (!m_figures.limit.empty()) merge.ended = true;
                    advanced.notify_all();
                }
            } catch (...) {
                if (!held.owns_lock()) held.lock();
                merge.ended = true;
                if (!failure) failure = std::current_exception();
                advanced.notify_all();
            }
        };
        // With more than one thread, each reads through an archive handle of its own, the
        // reader's being left to the adding of chapters (under the lock).
        auto open = [this] {
            int error = 0;
            return std::unique_ptr<zip_t, EpubDocuments::ArchiveClose>(zip_open(m_path.c_str(), ZIP_RDONLY, &error));
        };
        std::unique_ptr<zip_t, EpubDocuments::ArchiveClose> own;
        if (threads > 1) own = open();
        std::vector<std::thread> helpers;
        helpers.reserve(threads);
        for (size_t t = 1; own && t < threads; ++t) {
            try {
                helpers.emplace_back([&] {
                    if (const auto archive = open()) work(archive.get());
                });
            } catch (const std::system_error&) {
                break;  // fewer threads do the same work
            }
        }
        work(own ? own.get() : m_zip);
        for (std::thread& helper : helpers) helper.join();
        if (failure) std::rethrow_exception(failure);
    }

    // Adds one chapter to the figures, in the reading order and within the limits as if the
    // chapters were read one after another (an ill-formed one is read twice); false when a
    // limit ends the reading at it. What the chapter held goes once it is added.
    bool AddChapter(Chapter& chapter, Merge& merge) {
        bool parsed = TakeChapter(chapter) && chapter.bWellFormed;
        if (StoppedAt(chapter)) return false;  // a limit, not the document, ended the reading
        if (!parsed) {
            ++merge.illFormed;
            parsed = TakeChapter(chapter) && chapter.bRecovered;
        }
        if (parsed && chapter.bHasRoot) {
            for (const auto& [word, count] : chapter.words) m_figures.words[word] += count;
            for (size_t kind = 0; kind < chapter.blocks.count.size(); ++kind)
                m_figures.blocks.count[kind] += chapter.blocks.count[kind];
            for (const auto& [place, count] : chapter.blocks.lineBreaks) m_figures.blocks.lineBreaks[place] += count;
            m_ids[chapter.path] = KeptIds(std::move(chapter.ids));
            m_textLinks.insert(m_textLinks.end(), chapter.links.begin(), chapter.links.end());
            for (const std::string& image : chapter.images)
                if (Has(image)) merge.images.insert(image);
        }
        const std::string path = std::move(chapter.path);
        chapter = Chapter();
        chapter.path = path;
        return true;
    }

    // Whether the limits let the chapter's bytes be read (its size counted against them, as
    // ReadEntry counts it), and whether they were.
    bool TakeChapter(const Chapter& chapter) {
        if (!m_figures.limit.empty() || !chapter.bStat) return false;
        if (chapter.size > m_limits.nMaxDocumentBytes) {
            Stop("a document is larger than " + Figure(m_limits.nMaxDocumentBytes, 1u << 20, "MB"));
            return false;
        }
        if (chapter.size > m_limits.nMaxTotalBytes - m_bytesRead) {
            Stop("the documents are larger than " + Figure(m_limits.nMaxTotalBytes, 1u << 20, "MB") + " together");
            return false;
        }
        m_bytesRead += chapter.size;
        return chapter.bRead;
    }

    // Whether a limit ended the reading at this chapter; the time limit only where it kept the
    // chapter from being read.
    bool StoppedAt(const Chapter& chapter) {
        if (m_figures.limit.empty() && !chapter.bDone && PastTime())
            Stop("the check took longer than " + Figure(m_limits.nMaxMilliseconds, 1000, "s"));
        return !m_figures.limit.empty();
    }

    void ReadSpine() {
        size_t unknown = 0;
        std::vector<Chapter> chapters;
        for (const std::string& id : m_spineIds) {
            auto item = m_items.find(id);
            if (item == m_items.end()) {
                ++unknown;
                continue;
            }
            const std::string& path = item->second.path;
            if (!Has(path)) continue;  // already counted as a missing manifest item
            Chapter chapter;
            chapter.path = path;
            zip_stat_t stat;
            if (zip_stat(m_zip, path.c_str(), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
                chapter.bStat = true;
                chapter.size = stat.size;
            }
            chapters.push_back(std::move(chapter));
        }
        // Only the chapters the size limits let be read, each counted once (an ill-formed one
        // counts twice below, which can only end the reading sooner).
        size_t counted = 0;
        for (uint64_t bytes = m_bytesRead; counted < chapters.size(); ++counted) {
            const Chapter& chapter = chapters[counted];
            if (!chapter.bStat) continue;
            if (chapter.size > m_limits.nMaxDocumentBytes || chapter.size > m_limits.nMaxTotalBytes - bytes) break;
            bytes += chapter.size;
        }
        Merge merge;
        if (!Stopped()) CountChapters(chapters, counted, merge);
        // What the counting left: the chapters after a limit, or beyond the size limits.
        for (; merge.next < chapters.size(); ++merge.next)
            if (!AddChapter(chapters[merge.next], merge)) break;
        m_figures.nImages = static_cast<int32_t>(merge.images.size());
        if (merge.illFormed)
            Problem(Counted(merge.illFormed, "a text document is not well-formed XHTML",
                            "text documents are not well-formed XHTML"));
        if (unknown) Problem(Counted(unknown, "a spine entry names no item", "spine entries name no item"));
    }

    void ReadNavigation() {
        for (const auto& entry : m_items) {
            const Item& item = entry.second;
            if (item.properties.find("nav") == std::string::npos) continue;
            XmlDocPtr doc = ParseEntry(item.path, false);
            xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
            if (!root) {
                if (!Stopped()) Problem("the navigation document cannot be read");
                return;
            }
            m_ids[item.path] = IdsOf(root);
            ForEachElement(root, [&](xmlNode* element) {
                if (NodeName(element) == "nav" && Attribute(element, "type") == "toc") {
                    ForEachElement(element->children, [&](xmlNode* inner) {
                        if (NodeName(inner) != "a") return true;
                        ++m_figures.nContentsEntries;
                        if (std::optional<Reference> target = Target(item.path, Attribute(inner, "href")))
                            m_contentsLinks.push_back(*target);
                        return true;
                    });
                    return false;
                }
                return true;
            });
            Keep(item.path, std::move(doc));
            return;
        }
        if (!Stopped()) Problem("there is no navigation document");
    }

    // The ids of one document, counted against the limits of one document and of all the
    // documents read; none once a limit is reached.
    std::unordered_set<std::string> IdsOf(xmlNode* root) {
        std::unordered_set<std::string> ids;
        if (Stopped()) return ids;
        ForEachElement(root, [&](xmlNode* element) {
            if (ids.size() > m_limits.nMaxDocumentIds) return false;
            std::string id = Attribute(element, "id");
            if (!id.empty()) ids.insert(std::move(id));
            return true;
        });
        return KeptIds(std::move(ids));
    }

    // The ids of one document (at most one more than a document may hold), counted against
    // the limits; none once a limit is reached.
    std::unordered_set<std::string> KeptIds(std::unordered_set<std::string> ids) {
        if (!m_figures.limit.empty()) return {};
        const size_t most = std::min(m_limits.nMaxDocumentIds, m_limits.nMaxTotalIds - m_idsKept);
        if (ids.size() > most) {
            Stop(most == m_limits.nMaxDocumentIds
                     ? "a document holds more than " + std::to_string(m_limits.nMaxDocumentIds) + " ids"
                     : "the documents hold more than " + std::to_string(m_limits.nMaxTotalIds) + " ids together");
            return {};
        }
        m_idsKept += ids.size();
        return ids;
    }

    // Where href in document path leads; nullopt for references out of the package (with
    // a scheme: "https:", "mailto:" ...) and for none at all. A reference that climbs out of
    // the package, or is no URI even escaped, leads to "".
    static std::optional<Reference> Target(const std::string& path, const std::string& href) {
        if (href.empty()) return std::nullopt;
        const UriPtr uri = ParseReference(href);
        if (uri && uri->scheme) return std::nullopt;
        Reference target;
        if (uri && uri->fragment) target.fragment = uri->fragment;
        if (uri) target.path = Resolve(path, href).value_or("");
        return target;
    }

    // The entry must exist, and a fragment must be an id in it. Not const, because ids read here
    // are kept in m_ids.
    bool Resolves(const Reference& target) {
        if (target.path.empty() || !Has(target.path)) return false;
        if (target.fragment.empty()) return true;
        auto ids = m_ids.find(target.path);
        if (ids == m_ids.end()) {
            // A document outside the reading order: read for its ids once.
            XmlDocPtr doc = ParseEntry(target.path, true);
            xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
            // A document that cannot be parsed gets an empty set, so it is not parsed again for
            // the next link and every fragment in it counts as broken.
            ids = m_ids.emplace(target.path, root ? IdsOf(root) : std::unordered_set<std::string>()).first;
        }
        return ids->second.count(target.fragment) > 0;
    }

    void ResolveLinks() {
        size_t broken = 0;
        for (const Reference& link : m_textLinks) {
            if (Resolves(link))
                ++m_figures.nLinksResolved;
            else
                ++broken;
        }
        // Contents links add to the broken ones but not to nLinksResolved. With 10 text links and
        // 4 contents links, one of each broken, the figures are 9 resolved and 2 broken.
        for (const Reference& link : m_contentsLinks) broken += Resolves(link) ? 0 : 1;
        m_figures.nBrokenLinks = static_cast<int32_t>(broken);
        if (broken) Problem(Counted(broken, "a link leads nowhere", "links lead nowhere"));
    }

    const std::string m_path;
    const int m_threads;
    zip_t* m_zip;
    EpubFigures& m_figures;
    const EpubLimits m_limits;
    EpubDocuments* m_documents;
    const std::chrono::steady_clock::time_point m_start;
    uint64_t m_bytesRead = 0;
    size_t m_idsKept = 0;
    // By manifest id, with paths already decoded and resolved from the top of the package.
    std::map<std::string, Item> m_items;
    std::vector<std::string> m_spineIds;
    // By entry path; a key that is present, even with an empty set, means the document need not be
    // read again.
    std::unordered_map<std::string, std::unordered_set<std::string>> m_ids;
    std::vector<Reference> m_textLinks;
    std::vector<Reference> m_contentsLinks;
};

}  // namespace

void EpubDocuments::ArchiveClose::operator()(zip* archive) const { zip_discard(archive); }

EpubDocuments::EpubDocuments() = default;
EpubDocuments::~EpubDocuments() = default;

bool EpubDocuments::Open(const std::string& epubPath) {
    int error = 0;
    archive.reset(zip_open(epubPath.c_str(), ZIP_RDONLY, &error));
    return archive != nullptr;
}

const xmlDoc* EpubDocuments::Document(const std::string& entry, uint64_t maxBytes) {
    if (const auto found = parsed.find(entry); found != parsed.end()) return found->second.get();
    zip_stat_t stat;
    if (!archive || zip_stat(archive.get(), entry.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > maxBytes)
        return nullptr;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive.get(), entry.c_str(), 0), zip_fclose);
    if (!file) return nullptr;
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) return nullptr;
    XmlDocPtr doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), entry.c_str(), nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return nullptr;
    return (parsed[entry] = std::move(doc)).get();
}

void ReadEpub(const std::string& epubPath, EpubFigures& figures, const EpubLimits& limits, EpubDocuments* documents,
              int threads) {
    EpubDocuments own;
    EpubDocuments& kept = documents ? *documents : own;
    if (!kept.Open(epubPath)) {
        figures.problems.push_back("the EPUB is not a readable ZIP archive");
        return;
    }
    EpubReader(epubPath, kept.archive.get(), figures, limits, documents, threads).Read();
}

}  // namespace bookcheck
