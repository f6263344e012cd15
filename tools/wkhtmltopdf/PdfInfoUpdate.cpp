/*
 * Builds an incremental update for a finished PDF: bytes that, appended to the file, set its
 * title, author and language and can embed one file. BuildInfoUpdate goes from the last startxref
 * to the cross-reference table and trailer, and from there to the catalog and the information
 * dictionary. It edits these as lists of keys and raw value text, so entries it does not know pass
 * through unchanged. New versions of both objects follow, then a table and a trailer that link
 * back to the old ones. The offsets count from the start of the original file, so the update must
 * directly follow those exact bytes.
 */
#include "tools/wkhtmltopdf/PdfInfoUpdate.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "textutil/Utf8.h"

namespace wrapper {

namespace {

// The two numbers that name an object, as in "12 0 obj" where it is defined and "12 0 R" where it
// is used.
struct Ref {
    long number = 0;
    long generation = 0;
};

// Ends a name, number or keyword. White space counts too, and in "/Type/Page" the second '/' ends
// the first name.
bool IsDelimiter(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '(' || c == ')' || c == '{' || c == '}' || c == '%';
}

// Treats a comment, from '%' to the end of its line, as white space, as PDF syntax does.
void SkipSpace(std::string_view s, std::size_t& i) {
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else if (s[i] == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else {
            break;
        }
    }
}

// Skips one PDF object (string, hex string, dictionary, array, name, number, keyword) at `i`.
bool SkipObject(std::string_view s, std::size_t& i) {
    SkipSpace(s, i);
    if (i >= s.size()) return false;
    const char c = s[i];
    if (c == '(') {
        // Parentheses may nest in a string: "(a (b) c)" ends where the depth returns to 0. An
        // escaped one is stepped over with its backslash and does not count.
        int depth = 0;
        for (; i < s.size(); ++i) {
            if (s[i] == '\\') {
                ++i;
            } else if (s[i] == '(') {
                ++depth;
            } else if (s[i] == ')' && --depth == 0) {
                ++i;
                return true;
            }
        }
        return false;
    }
    if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
        i += 2;
        while (true) {
            SkipSpace(s, i);
            if (i + 1 < s.size() && s[i] == '>' && s[i + 1] == '>') {
                i += 2;
                return true;
            }
            // Keys and values are skipped alike, one object at a time; nested dictionaries and
            // arrays are handled by the recursion.
            if (!SkipObject(s, i)) return false;
        }
    }
    if (c == '<') {
        const std::size_t end = s.find('>', i);
        if (end == std::string_view::npos) return false;
        i = end + 1;
        return true;
    }
    if (c == '[') {
        ++i;
        while (true) {
            SkipSpace(s, i);
            if (i < s.size() && s[i] == ']') {
                ++i;
                return true;
            }
            // A reference such as "3 0 R" passes here as three separate objects, which is enough
            // when only the end of the array is wanted.
            if (!SkipObject(s, i)) return false;
        }
    }
    if (c == '/') {
        ++i;
    } else if (c == ')' || c == '>' || c == ']') {
        // A closing sign where an object should start is an error. Accepting it would leave `i` in
        // place, and the loops above would not move on.
        return false;
    }
    while (i < s.size() && !IsDelimiter(s[i])) ++i;
    return true;
}

using Entries = std::vector<std::pair<std::string, std::string>>;  // key (with '/'), raw value

// Reads the dictionary at `i` ("<< /Key value ... >>") into its entries. A value "n g R" is
// kept whole.
bool ReadDictionary(std::string_view s, std::size_t i, Entries& entries) {
    SkipSpace(s, i);
    if (s.substr(i, 2) != "<<") return false;
    i += 2;
    while (true) {
        SkipSpace(s, i);
        if (s.substr(i, 2) == ">>") return true;
        // Also catches a dictionary that is cut off before its ">>".
        if (i >= s.size() || s[i] != '/') return false;
        const std::size_t keyStart = i;
        ++i;
        while (i < s.size() && !IsDelimiter(s[i])) ++i;
        const std::string key(s.substr(keyStart, i - keyStart));
        SkipSpace(s, i);
        const std::size_t valueStart = i;
        if (!SkipObject(s, i)) return false;
        // An indirect reference is three tokens: number, generation, R.
        std::size_t j = i;
        SkipSpace(s, j);
        std::size_t k = j;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        // For "/Root 5 0 R" the value skipped so far is "5"; a number and a separate R follow, so
        // `i` moves behind the R. For "/Size 12 /Root" no digit follows and the value stays "12".
        if (k > j) {
            std::size_t m = k;
            SkipSpace(s, m);
            if (m < s.size() && s[m] == 'R' && (m + 1 >= s.size() || IsDelimiter(s[m + 1]))) i = m + 1;
        }
        entries.emplace_back(key, std::string(s.substr(valueStart, i - valueStart)));
    }
}

// Gives nothing for a value that is not a reference, including the empty text that Find returns
// for a missing key, so callers can pass that result straight in.
std::optional<Ref> ParseRef(const std::string& value) {
    Ref ref;
    const char* p = value.data();
    const char* end = p + value.size();
    auto r = std::from_chars(p, end, ref.number);
    if (r.ec != std::errc()) return std::nullopt;
    p = r.ptr;
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    r = std::from_chars(p, end, ref.generation);
    if (r.ec != std::errc()) return std::nullopt;
    p = r.ptr;
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p >= end || *p != 'R') return std::nullopt;
    return ref;
}

std::string Find(const Entries& entries, std::string_view key) {
    for (const auto& [k, v] : entries) {
        if (k == key) return v;
    }
    return {};
}

// Replaces the value in place or appends a new entry. If a key occurs twice, the first one is
// changed, the same one that Find reads.
void Set(Entries& entries, const std::string& key, const std::string& value) {
    for (auto& [k, v] : entries) {
        if (k == key) {
            v = value;
            return;
        }
    }
    entries.emplace_back(key, value);
}

// Offsets of the objects listed in the classic cross-reference table at `offset`.
bool ReadXrefTable(std::string_view pdf, std::size_t offset, std::map<long, std::size_t>& objects) {
    std::size_t i = offset;
    // A file with a cross-reference stream has an object header at this offset instead, and is
    // refused here.
    if (pdf.substr(i, 4) != "xref") return false;
    i += 4;
    while (true) {
        SkipSpace(pdf, i);
        // Sections follow one another until the trailer. Each begins with its first object number
        // and a count: "0 6" covers the objects 0 to 5.
        if (pdf.substr(i, 7) == "trailer") return true;
        long first = 0;
        long count = 0;
        auto r = std::from_chars(pdf.data() + i, pdf.data() + pdf.size(), first);
        if (r.ec != std::errc()) return false;
        i = static_cast<std::size_t>(r.ptr - pdf.data());
        SkipSpace(pdf, i);
        r = std::from_chars(pdf.data() + i, pdf.data() + pdf.size(), count);
        if (r.ec != std::errc() || count < 0 || count > 10000000) return false;
        i = static_cast<std::size_t>(r.ptr - pdf.data());
        SkipSpace(pdf, i);
        for (long n = 0; n < count; ++n) {
            // An entry is 18 characters without its line end: ten digits of offset, a space, five
            // digits of generation, a space and the letter at index 17. The line end is left to
            // SkipSpace, so its form does not matter.
            if (i + 18 > pdf.size()) return false;
            std::size_t objOffset = 0;
            std::from_chars(pdf.data() + i, pdf.data() + i + 10, objOffset);
            // Free entries, marked 'f', are left out, so looking up a deleted object fails.
            if (pdf[i + 17] == 'n') objects[first + n] = objOffset;
            i += 18;
            SkipSpace(pdf, i);
        }
    }
}

// The dictionary of object `ref`, found through the cross-reference table.
bool ReadObjectDictionary(std::string_view pdf, const std::map<long, std::size_t>& objects, const Ref& ref,
                          Entries& entries) {
    const auto it = objects.find(ref.number);
    if (it == objects.end() || it->second >= pdf.size()) return false;
    std::size_t i = it->second;
    const std::string header = std::to_string(ref.number) + " " + std::to_string(ref.generation) + " obj";
    // The exact header must stand at the listed offset; this catches a table that does not fit the
    // file before foreign bytes are read as a dictionary.
    if (pdf.substr(i, header.size()) != header) return false;
    return ReadDictionary(pdf, i + header.size(), entries);
}

// Values are written back as raw text, so they must already be valid PDF syntax.
std::string WriteObject(const Ref& ref, const Entries& entries) {
    std::string out = std::to_string(ref.number) + " " + std::to_string(ref.generation) + " obj\n<<";
    for (const auto& [key, value] : entries) out += "\n" + key + " " + value;
    out += "\n>>\nendobj\n";
    return out;
}

}  // namespace

std::string PdfTextString(const std::string& utf8) {
    bool plain = true;
    for (const char c : utf8)
        plain = plain && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    // Printable ASCII becomes a literal string with its special signs escaped. One other
    // character, even a tab, turns the whole text into the hex form.
    if (plain) {
        std::string out = "(";
        for (const char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ")";
    }
    // UTF-8 to UTF-16BE; each byte that begins no character becomes U+FFFD.
    std::vector<char32_t> codepoints;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0xFFFD;
        const std::size_t length = DecodeUtf8(utf8, i, cp);
        // Control characters such as line breaks become spaces.
        if (cp < 0x20) cp = ' ';
        codepoints.push_back(cp);
        i += length == 0 ? 1 : length;
    }
    // The leading FEFF tells a PDF reader that the string is UTF-16BE.
    std::string out = "<FEFF";
    char buffer[8];
    auto unit = [&](unsigned value) {
        std::snprintf(buffer, sizeof buffer, "%04X", value);
        out += buffer;
    };
    for (char32_t cp : codepoints) {
        // Characters above U+FFFF need two units: U+1F600 less 0x10000 is 0xF600, which gives D83D
        // and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out + ">";
}

// Failures are all reported before `update` is first touched, so on false it still holds what the
// caller passed in.
bool BuildInfoUpdate(const std::string& pdfText, const DocumentInfo& info, std::string& update, std::string& error) {
    const std::string_view pdf(pdfText);
    // A file that was updated before has several of these; the last one is in force.
    const std::size_t startxref = pdf.rfind("startxref");
    if (startxref == std::string_view::npos) {
        error = "no startxref";
        return false;
    }
    std::size_t i = startxref + 9;
    SkipSpace(pdf, i);
    std::size_t xrefOffset = 0;
    if (std::from_chars(pdf.data() + i, pdf.data() + pdf.size(), xrefOffset).ec != std::errc() ||
        xrefOffset >= pdf.size()) {
        error = "bad startxref";
        return false;
    }
    std::map<long, std::size_t> objects;
    // The map covers this one table alone. A catalog or information dictionary that is not listed
    // in it makes the build fail below.
    if (!ReadXrefTable(pdf, xrefOffset, objects)) {
        error = "no classic cross-reference table";
        return false;
    }
    const std::size_t trailer = pdf.find("trailer", xrefOffset);
    Entries trailerEntries;
    if (trailer == std::string_view::npos || !ReadDictionary(pdf, trailer + 7, trailerEntries)) {
        error = "unreadable trailer";
        return false;
    }
    long size = 0;
    const std::string sizeValue = Find(trailerEntries, "/Size");
    std::from_chars(sizeValue.data(), sizeValue.data() + sizeValue.size(), size);
    const std::optional<Ref> root = ParseRef(Find(trailerEntries, "/Root"));
    if (size <= 0 || !root) {
        error = "trailer without /Size or /Root";
        return false;
    }
    Entries catalog;
    if (!ReadObjectDictionary(pdf, objects, *root, catalog)) {
        error = "unreadable catalog";
        return false;
    }
    // /Size is one more than the highest object number, so it is the first free number for a new
    // information dictionary.
    Ref infoRef{size, 0};
    Entries infoEntries;
    if (const std::optional<Ref> existing = ParseRef(Find(trailerEntries, "/Info"))) {
        infoRef = *existing;
        // Stops here because replacing a dictionary that could not be read would lose its other
        // entries.
        if (!ReadObjectDictionary(pdf, objects, infoRef, infoEntries)) {
            error = "unreadable document information";
            return false;
        }
    }
    // With /Size 20 and no /Info the new object is 20 and this becomes 21; with an existing /Info
    // of 3 it stays 20.
    long newSize = infoRef.number >= size ? infoRef.number + 1 : size;

    // An empty field leaves the PDF's own value as it is.
    if (!info.title.empty()) Set(infoEntries, "/Title", PdfTextString(info.title));
    if (!info.author.empty()) Set(infoEntries, "/Author", PdfTextString(info.author));
    if (!info.language.empty()) {
        Set(infoEntries, "/Language", PdfTextString(info.language));
        Set(catalog, "/Lang", PdfTextString(info.language));
    }

    update.clear();
    // The first new object must start on a line of its own. The added line break is part of
    // `update`, so the offsets below include it.
    if (!pdf.empty() && pdf.back() != '\n' && pdf.back() != '\r') update += "\n";
    // Each object's offset is where its header starts in the file once the update is appended.
    std::map<long, std::pair<std::size_t, long>> written;  // number -> offset, generation
    // A catalog that already has /Names keeps it, since replacing it would drop the names it
    // holds. The file is then not embedded, and the update still succeeds.
    if (!info.embeddedName.empty() && Find(catalog, "/Names").empty()) {
        const Ref stream{newSize, 0};
        const Ref spec{newSize + 1, 0};
        // Two new objects are used: from 21 the stream takes 21, the file specification 22, and
        // /Size becomes 23.
        newSize += 2;
        // Noted before the object is appended, while the end of `update` is still where its header
        // will start.
        written[stream.number] = {pdf.size() + update.size(), 0};
        // /Length counts just the data; the line break before "endstream" is not part of it.
        update += std::to_string(stream.number) + " 0 obj\n<< /Type /EmbeddedFile /Length " +
                  std::to_string(info.embeddedData.size()) + " >>\nstream\n" + info.embeddedData +
                  "\nendstream\nendobj\n";
        const std::string name = PdfTextString(info.embeddedName);
        const std::string streamRef = std::to_string(stream.number) + " 0 R";
        written[spec.number] = {pdf.size() + update.size(), 0};
        update += WriteObject(
            spec, {{"/Type", "/Filespec"}, {"/F", name}, {"/UF", name}, {"/EF", "<< /F " + streamRef + " >>"}});
        Set(catalog, "/Names",
            "<< /EmbeddedFiles << /Names [" + name + " " + std::to_string(spec.number) + " 0 R] >> >>");
    }
    // Comes after all edits, since the catalog may have gained /Lang and /Names above. Each object
    // keeps its number, so the new version takes the place of the old.
    for (const auto& [ref, entries] : {std::pair{infoRef, &infoEntries}, std::pair{*root, &catalog}}) {
        written[ref.number] = {pdf.size() + update.size(), ref.generation};
        update += WriteObject(ref, *entries);
    }
    const std::size_t xrefStart = pdf.size() + update.size();
    update += "xref\n";
    char line[32];
    for (const auto& [number, where] : written) {
        // Each object gets a section of its own, so the numbers need not be consecutive; the map
        // puts them in ascending order.
        update += std::to_string(number) + " 1\n";
        // The format requires exactly 20 bytes for an entry, hence the space before the line
        // break. Offset 12345 is written as 0000012345.
        std::snprintf(line, sizeof line, "%010zu %05ld n \n", where.first, where.second);
        update += line;
    }
    // /Prev leads readers to the old table, where they find the objects that this update does not
    // replace.
    Entries newTrailer = {{"/Size", std::to_string(newSize)},
                          {"/Root", std::to_string(root->number) + " " + std::to_string(root->generation) + " R"},
                          {"/Info", std::to_string(infoRef.number) + " " + std::to_string(infoRef.generation) + " R"},
                          {"/Prev", std::to_string(xrefOffset)}};
    for (const auto& [key, value] : trailerEntries) {
        // These keys are set anew above, and /XRefStm is dropped because it belongs to the old
        // section.
        if (key != "/Size" && key != "/Root" && key != "/Info" && key != "/Prev" && key != "/XRefStm")
            newTrailer.emplace_back(key, value);  // e.g. /ID stays as it was
    }
    update += "trailer\n<<";
    for (const auto& [key, value] : newTrailer) update += " " + key + " " + value;
    // Gives the position of the new table in the finished file, where a reader starts.
    update += " >>\nstartxref\n" + std::to_string(xrefStart) + "\n%%EOF\n";
    return true;
}

}  // namespace wrapper
