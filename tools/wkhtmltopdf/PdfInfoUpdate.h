#pragma once
// Adds document information to a finished PDF by appending an incremental update: a new
// Info dictionary (the old entries kept, /Title, /Author and the custom /Language set), the
// catalog with /Lang, a cross-reference section for the two objects and a trailer whose
// /Prev points at the original one. The original bytes are never changed. A file to embed
// (the page's link record) is added as an embedded file stream named in the catalog.
#include <string>

namespace wrapper {

struct DocumentInfo {
    std::string title;  // UTF-8; empty values are left out
    std::string author;
    std::string language;      // e.g. "en-us"
    std::string embeddedName;  // a file to embed, when not empty (left out when the catalog
    std::string embeddedData;  // already has a name dictionary)
};

// Returns the bytes to append to `pdf`; false with `error` set when the file's structure is
// not one this code understands (a classic cross-reference table and trailer).
bool BuildInfoUpdate(const std::string& pdf, const DocumentInfo& info, std::string& update, std::string& error);

// Encodes UTF-8 text as a PDF text string: a literal for printable ASCII, otherwise UTF-16BE
// with a byte order mark as a hex string.
std::string PdfTextString(const std::string& utf8);

}  // namespace wrapper
