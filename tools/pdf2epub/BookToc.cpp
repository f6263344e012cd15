// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/BookToc.h"

#include <glib.h>

#include <charconv>
#include <cstdint>

#include "tools/pdf2epub/LinkTargets.h"

namespace pdf2epub {

namespace {

// Letters and digits, case folded: titles compared as a reader would.
std::string Key(const std::string& text) {
    // Case folding needs valid UTF-8, so broken bytes are replaced first. Both GLib strings belong
    // to this function and are freed below. "Chapter 1: The End" becomes "chapter1theend".
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    gchar* folded = g_utf8_casefold(valid, -1);
    std::string out;
    for (const gchar* p = folded; *p; p = g_utf8_next_char(p))
        if (g_unichar_isalnum(g_utf8_get_char(p))) out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    g_free(folded);
    g_free(valid);
    return out;
}

// The cover page is passed over as a landing place, unless it is the only document; with no
// documents the result is "".
std::string FirstDocument(const std::vector<ContentFile>& files) {
    for (const ContentFile& f : files)
        if (f.id != "cover") return f.href;
    return files.empty() ? std::string() : files.front().href;
}

// Finds headings by title, each used once, searching on from the last one found.
class HeadingFinder {
public:
    // Only a reference to the headings is kept, so the vector must outlive the finder. `m_keys`
    // runs parallel to it, index for index.
    explicit HeadingFinder(const std::vector<TocEntry>& headings) : m_headings(headings) {
        for (const TocEntry& h : headings) m_keys.push_back(Key(h.title));
    }
    std::string Find(const std::string& title) {
        const std::string key = Key(title);
        // A title without letters or digits, such as "* * *", has an empty key and would otherwise
        // match any heading of the same sort.
        if (key.empty()) return {};
        for (size_t n = 0; n < m_headings.size(); ++n) {
            // The search wraps round: with three headings and `m_next` at 2 it looks at 2, 0, 1.
            // Where "Notes" stands at 1 and 4, the first call gives 1 and the next gives 4.
            // `m_next` may equal the size; the remainder brings it back to 0.
            const size_t i = (m_next + n) % m_headings.size();
            if (m_keys[i] == key) {
                m_next = i + 1;
                return m_headings[i].href;
            }
        }
        return {};
    }

private:
    const std::vector<TocEntry>& m_headings;
    std::vector<std::string> m_keys;
    size_t m_next = 0;
};

}  // namespace

std::vector<TocEntry> TocFromContents(const std::vector<pagerecord::ContentsEntry>& contents,
                                      const std::vector<std::string>& placed, const std::vector<TocEntry>& headings,
                                      const std::vector<ContentFile>& files) {
    std::vector<TocEntry> toc;
    HeadingFinder finder(headings);
    for (size_t i = 0; i < contents.size(); ++i) {
        const pagerecord::ContentsEntry& e = contents[i];
        // `placed` may be shorter than the contents; entries beyond its end count as not placed.
        std::string href = i < placed.size() ? placed[i] : std::string();
        if (href.empty()) href = finder.Find(e.title);
        if (href.empty()) href = toc.empty() ? FirstDocument(files) : toc.back().href;
        toc.push_back(TocEntry{e.depth, e.title, href});
    }
    return toc;
}

std::vector<std::string> PlacesOfTargets(const std::vector<long>& targets,
                                         const std::map<int, std::string>& targetFiles) {
    std::vector<std::string> placed;
    for (long target : targets) {
        // The range is checked before the cast, so -1 or a number too large for an int can't turn
        // into some other target's number.
        const auto it =
            target >= 0 && target <= INT32_MAX ? targetFiles.find(static_cast<int>(target)) : targetFiles.end();
        // An unplaced target still adds an empty string, since TocFromContents pairs places with
        // entries by index.
        placed.push_back(it != targetFiles.end() ? it->second + "#" + TargetId(static_cast<int>(target)) : "");
    }
    return placed;
}

std::vector<TocEntry> TocFromOutline(const std::vector<PdfDocument::OutlineEntry>& outline,
                                     const std::vector<TocEntry>& headings, const std::vector<ContentFile>& files) {
    std::vector<TocEntry> toc;
    HeadingFinder finder(headings);
    for (const PdfDocument::OutlineEntry& e : outline) {
        // Entries are looked up in outline order, because the finder goes on from its last match;
        // another order could give repeated titles each other's headings.
        std::string href = finder.Find(e.title);
        if (href.empty()) href = toc.empty() ? FirstDocument(files) : toc.back().href;
        toc.push_back(TocEntry{e.depth, e.title, href});
    }
    return toc;
}

std::string BodyMatterHref(const std::vector<TocEntry>& toc) {
    static const char* const kFrontMatter[] = {"cover",    "titlepage", "halftitle",       "halftitlepage",
                                               "imprint",  "copyright", "copyrightpage",   "dedication",
                                               "epigraph", "contents",  "tableofcontents", "frontispiece",
                                               "toc",      "colophon",  "uncopyright",     "titlepageimage"};
    for (const TocEntry& e : toc) {
        // Whole keys are compared: "Title Page" becomes "titlepage" and counts as front matter,
        // while "Contents of the Box" does not.
        const std::string key = Key(e.title);
        bool front = false;
        for (const char* f : kFrontMatter) front = front || key == f;
        if (!front) return e.href;
    }
    return toc.empty() ? std::string() : toc.front().href;
}

}  // namespace pdf2epub
