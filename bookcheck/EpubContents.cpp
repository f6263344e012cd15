#include "bookcheck/EpubContents.h"

#include <zip.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "bookcheck/XmlHelpers.h"

namespace bookcheck {

namespace {

// Entries larger than this are not read: no document of a book comes near it.
constexpr zip_uint64_t kMaxEntryBytes = 64u << 20;
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

struct ZipClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

std::string Counted(size_t count, const char* one, const char* many) {
    return count == 1 ? std::string(one) : std::to_string(count) + " " + many;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The folder part of an entry name, with its trailing '/' ("" at the top).
std::string FolderOf(const std::string& entry) {
    const size_t slash = entry.rfind('/');
    return slash == std::string::npos ? std::string() : entry.substr(0, slash + 1);
}

// A relative reference joined to folder, with "." and ".." taken out; nullopt when it
// climbs out of the package.
std::optional<std::string> Resolve(const std::string& folder, const std::string& relative) {
    std::vector<std::string> parts;
    const std::string joined = relative.starts_with('/') ? relative.substr(1) : folder + relative;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
    return path;
}

// True for references that leave the package ("https:", "mailto:" ...).
bool HasScheme(const std::string& href) {
    for (char c : href) {
        if (c == ':') return true;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return false;
    }
    return false;
}

struct Reference {
    std::string path;      // entry the reference leads to
    std::string fragment;  // "" for none
};

class EpubReader {
public:
    EpubReader(zip_t* archive, EpubFigures& figures) : m_zip(archive), m_figures(figures) {}

    void Read() {
        CheckMimetype();
        const std::optional<std::string> packagePath = PackagePath();
        if (!packagePath) return;
        XmlDocPtr package = ParseEntry(*packagePath, false);
        if (!package) {
            Problem(Has(*packagePath) ? "the package document is not well-formed" : "the package document is missing");
            return;
        }
        ReadPackage(xmlDocGetRootElement(package.get()), FolderOf(*packagePath));
        ReadSpine();
        ReadNavigation();
        ResolveLinks();
    }

private:
    struct Item {
        std::string path;
        std::string properties;
    };

    void Problem(std::string text) { m_figures.problems.push_back(std::move(text)); }

    bool Has(const std::string& entry) const { return zip_name_locate(m_zip, entry.c_str(), 0) >= 0; }

    std::optional<std::string> ReadEntry(const std::string& entry) const {
        zip_stat_t stat;
        if (zip_stat(m_zip, entry.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size > kMaxEntryBytes)
            return std::nullopt;
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(m_zip, entry.c_str(), 0), zip_fclose);
        if (!file) return std::nullopt;
        std::string bytes(stat.size, '\0');
        if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) return std::nullopt;
        return bytes;
    }

    // The entry parsed as XML; with recover, whatever a forgiving reader would make of it.
    XmlDocPtr ParseEntry(const std::string& entry, bool recover) const {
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
            if (path.empty() && NodeName(element) == "rootfile") path = PercentDecoded(Attribute(element, "full-path"));
            return path.empty();
        });
        if (path.empty()) {
            Problem("container.xml names no package document");
            return std::nullopt;
        }
        return path;
    }

    void ReadPackage(xmlNode* root, const std::string& folder) {
        size_t missing = 0;
        ForEachElement(root, [&](xmlNode* element) {
            const std::string_view name = NodeName(element);
            if (name == "item") {
                const std::optional<std::string> path = Resolve(folder, PercentDecoded(Attribute(element, "href")));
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

    void ReadSpine() {
        size_t illFormed = 0, unknown = 0;
        std::set<std::string> images;
        for (const std::string& id : m_spineIds) {
            auto item = m_items.find(id);
            if (item == m_items.end()) {
                ++unknown;
                continue;
            }
            const std::string& path = item->second.path;
            if (!Has(path)) continue;  // already counted as a missing manifest item
            XmlDocPtr doc = ParseEntry(path, false);
            if (!doc) {
                ++illFormed;
                doc = ParseEntry(path, true);
                if (!doc) continue;
            }
            xmlNode* root = xmlDocGetRootElement(doc.get());
            if (!root) continue;
            CountNodeWords(root, m_figures.words);
            m_ids[path] = IdsOf(root);
            const std::string folder = FolderOf(path);
            ForEachElement(root, [&](xmlNode* element) {
                const std::string_view name = NodeName(element);
                if (name == "a") {
                    if (std::optional<Reference> target = Target(path, folder, Attribute(element, "href")))
                        m_textLinks.push_back(*target);
                } else if (name == "img" || name == "image") {
                    std::string src = Attribute(element, name == "img" ? "src" : "href");
                    if (std::optional<Reference> target = Target(path, folder, src); target && Has(target->path))
                        images.insert(target->path);
                }
                return true;
            });
        }
        m_figures.nImages = static_cast<int32_t>(images.size());
        if (illFormed)
            Problem(Counted(illFormed, "a text document is not well-formed XHTML",
                            "text documents are not well-formed XHTML"));
        if (unknown) Problem(Counted(unknown, "a spine entry names no item", "spine entries name no item"));
    }

    void ReadNavigation() {
        for (const auto& [id, item] : m_items) {
            if (item.properties.find("nav") == std::string::npos) continue;
            XmlDocPtr doc = ParseEntry(item.path, false);
            xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
            if (!root) {
                Problem("the navigation document cannot be read");
                return;
            }
            m_ids[item.path] = IdsOf(root);
            const std::string folder = FolderOf(item.path);
            ForEachElement(root, [&](xmlNode* element) {
                if (NodeName(element) == "nav" && Attribute(element, "type") == "toc") {
                    ForEachElement(element->children, [&](xmlNode* inner) {
                        if (NodeName(inner) != "a") return true;
                        ++m_figures.nContentsEntries;
                        if (std::optional<Reference> target = Target(item.path, folder, Attribute(inner, "href")))
                            m_contentsLinks.push_back(*target);
                        return true;
                    });
                    return false;
                }
                return true;
            });
            return;
        }
        Problem("there is no navigation document");
    }

    static std::unordered_set<std::string> IdsOf(xmlNode* root) {
        std::unordered_set<std::string> ids;
        ForEachElement(root, [&](xmlNode* element) {
            std::string id = Attribute(element, "id");
            if (!id.empty()) ids.insert(std::move(id));
            return true;
        });
        return ids;
    }

    // Where href in document path leads; nullopt for references out of the package and
    // for none at all. A reference that climbs out of the package leads to "".
    static std::optional<Reference> Target(const std::string& path, const std::string& folder,
                                           const std::string& href) {
        if (href.empty() || HasScheme(href)) return std::nullopt;
        const size_t hash = href.find('#');
        Reference target;
        const std::string file = PercentDecoded(href.substr(0, hash));
        if (hash != std::string::npos) target.fragment = PercentDecoded(href.substr(hash + 1));
        target.path = file.empty() ? path : Resolve(folder, file).value_or("");
        return target;
    }

    bool Resolves(const Reference& target) {
        if (target.path.empty() || !Has(target.path)) return false;
        if (target.fragment.empty()) return true;
        auto ids = m_ids.find(target.path);
        if (ids == m_ids.end()) {
            // A document outside the reading order: read for its ids once.
            XmlDocPtr doc = ParseEntry(target.path, true);
            xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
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
        for (const Reference& link : m_contentsLinks) broken += Resolves(link) ? 0 : 1;
        m_figures.nBrokenLinks = static_cast<int32_t>(broken);
        if (broken) Problem(Counted(broken, "a link leads nowhere", "links lead nowhere"));
    }

    zip_t* m_zip;
    EpubFigures& m_figures;
    std::map<std::string, Item> m_items;
    std::vector<std::string> m_spineIds;
    std::unordered_map<std::string, std::unordered_set<std::string>> m_ids;
    std::vector<Reference> m_textLinks;
    std::vector<Reference> m_contentsLinks;
};

}  // namespace

void ReadEpub(const std::string& epubPath, EpubFigures& figures) {
    int error = 0;
    std::unique_ptr<zip_t, ZipClose> archive(zip_open(epubPath.c_str(), ZIP_RDONLY, &error));
    if (!archive) {
        figures.problems.push_back("the EPUB is not a readable ZIP archive");
        return;
    }
    EpubReader(archive.get(), figures).Read();
}

}  // namespace bookcheck
