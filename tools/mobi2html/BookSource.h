// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a Mobipocket (or plain PalmDoc) book with libmobi and hands out its reconstructed
// markup parts, style sheets, resources and metadata. Refuses DRM-protected, foreign and
// damaged files with a one-line reason.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <mobi.h>

namespace mobi2html {

// A string libmobi allocated, as a std::string, the original freed; "" for none.
std::string TakeString(char* value);

// Why a book whose text shows nothing to read (none at all, or only white space and
// markup) is refused.
inline constexpr const char* kNoReadableText = "the book has no readable text";

struct BookMeta {
    std::string title;
    std::string author;
    std::string language;  // as stored in the book, e.g. "en-us"; empty when unknown
};

class BookSource {
public:
    // Opens and parses the book; nullptr with `reason` set when it cannot be converted.
    static std::unique_ptr<BookSource> Open(const std::string& path, std::string& reason);
    ~BookSource();
    BookSource(const BookSource&) = delete;
    BookSource& operator=(const BookSource&) = delete;

    BookMeta Meta() const;
    // The book as libmobi read it, for its EXTH records and index.
    const MOBIData* Data() const { return m_data; }
    const MOBIRawml* Rawml() const { return m_rawml; }
    // HTML parts in reading order (one for old books, one per section for KF8).
    std::vector<const MOBIPart*> HtmlParts() const;
    // Style sheets of a KF8 book (empty for old books).
    std::vector<const MOBIPart*> StyleSheets() const;
    const MOBIPart* Resource(std::size_t uid) const;
    // Anchors (as libmobi names them in the markup) where the contents entries of an old
    // book point; empty for KF8 books, whose sections are separate parts anyway.
    std::set<std::string> TocAnchors() const;
    // Resource number of the cover image, when the book names one.
    std::optional<std::size_t> CoverResource() const;

private:
    BookSource(MOBIData* data, MOBIRawml* rawml) : m_data(data), m_rawml(rawml) {}
    static std::unique_ptr<BookSource> Load(const std::string& path, bool useKf8, std::string& reason);
    MOBIData* m_data;
    MOBIRawml* m_rawml;
    bool m_usedOlderHalf = false;  // a joint file read through its older (MOBI 6) half
};

}  // namespace mobi2html
