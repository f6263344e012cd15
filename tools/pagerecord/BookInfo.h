// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's metadata as it travels from the book to the EPUB: carried through the PDF as an
// XMP packet (Dublin Core properties that any reader of XMP understands, and a few of
// Tomewright's own for what Dublin Core has no place for: roles, file-as forms, ASIN, ISBN,
// series). The packet is read back as untrusted input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pagerecord {

struct Person {
    std::string name;
    std::string role;    // a MARC relator code ("aut", "trl", "ill", "edt"); "" when unknown
    std::string fileAs;  // sorting form ("Austen, Jane"); "" when unknown
};

struct BookInfo {
    std::string title;
    std::string titleFileAs;
    std::string fullName;  // the book's stored name, where it differs from the title
    std::vector<Person> creators;
    std::vector<Person> contributors;
    std::string publisher;
    std::string date;         // YYYY, YYYY-MM or YYYY-MM-DD
    std::string description;  // plain text
    std::vector<std::string> subjects;
    std::string language;  // a language tag
    std::string rights;
    std::string asin;
    std::string isbn;
    std::string source;
    std::string series;
    std::string seriesIndex;
    // The package identifier: from the ISBN, else the ASIN, else a name-based UUID of the
    // book's bytes ("urn:isbn:...", "urn:uuid:..." or the ASIN as it is).
    std::string identifier;
};

// Most values of one kind a packet may hold, longest value, largest packet.
inline constexpr std::size_t kMaxInfoValues = 256;
inline constexpr std::size_t kMaxInfoValueBytes = 64 * 1024;
inline constexpr std::size_t kMaxXmpBytes = 4u << 20;

std::string ToXmp(const BookInfo& info);
// Reads the Dublin Core properties of any XMP packet, and Tomewright's own where present.
// False (and `info` empty) when `xmp` is not a well-formed XMP packet within the limits.
bool FromXmp(std::string_view xmp, BookInfo& info);

// A name-based (version 5, SHA-1) UUID of `bytes`, as "urn:uuid:...".
std::string NameBasedUuid(std::string_view bytes);
// Same, of the file's bytes read in pieces; "" when it cannot be read.
std::string NameBasedUuidOfFile(const std::string& path);
// The ISBN's digits (and a final X) when `text` holds a 10- or 13-digit ISBN, else "".
std::string IsbnDigits(std::string_view text);
// The package identifier from ISBN, ASIN, or `fallback` (a UUID URN), in that order.
std::string PackageIdentifier(const BookInfo& info, const std::string& fallback);
// A date as YYYY[-MM[-DD]] from the start of `text`, "" when it does not start with one.
std::string DatePart(std::string_view text);

}  // namespace pagerecord
