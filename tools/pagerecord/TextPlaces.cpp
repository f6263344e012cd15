// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pagerecord/TextPlaces.h"

#include "tools/pagerecord/Radicals.h"

#include <glib.h>

#include <algorithm>
#include <charconv>

namespace pagerecord {

namespace {

// The current format; the one before it (block starts without kinds) is still read.
constexpr std::string_view kHeader = "tomewright-links 3 ";
constexpr std::string_view kHeaderWithoutKinds = "tomewright-links 2 ";
static_assert(kHeader.size() == kHeaderWithoutKinds.size());

// A block's kind as one short word: p, h1-h6, o1-o9 and u1-u9 (numbered and other list
// items by depth), s (a verse line that begins a stanza), v (any other verse line), q, r, and
// for a table's cells t (the first of a table), n (the first of a further row) or c (any other).
// Records written before cells had rows hold only c.
std::string KindWord(const BlockStart& b) {
    switch (b.kind) {
    case BlockKind::Heading: return std::string("h") + std::to_string(std::clamp(b.level, 1, 6));
    case BlockKind::ListItem:
        return std::string(b.ordered ? "o" : "u") + std::to_string(std::clamp(b.level, 1, kMaxListDepth));
    case BlockKind::VerseLine: return b.stanzaStart ? "s" : "v";
    case BlockKind::Quote: return "q";
    case BlockKind::Cell: return b.tableStart ? "t" : b.rowStart ? "n" : "c";
    case BlockKind::Preformatted: return "r";
    case BlockKind::Paragraph:
    case BlockKind::Unknown: break;
    }
    return "p";
}

// Reads a kind word and the space after it; false for any word not in the closed set.
bool ReadKind(std::string_view& line, BlockStart& b) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 2) return false;
    const std::string_view word = line.substr(0, space);
    line.remove_prefix(space + 1);
    const char c = word[0];
    if (word.size() == 1) {
        static constexpr std::pair<char, BlockKind> single[] = {
            {'p', BlockKind::Paragraph}, {'s', BlockKind::VerseLine},   {'v', BlockKind::VerseLine},
            {'q', BlockKind::Quote},     {'c', BlockKind::Cell},        {'n', BlockKind::Cell},
            {'t', BlockKind::Cell},      {'r', BlockKind::Preformatted}};
        for (auto [letter, kind] : single) {
            if (c == letter) {
                b.kind = kind;
                b.stanzaStart = c == 's';
                b.rowStart = c == 'n' || c == 't';
                b.tableStart = c == 't';
                return true;
            }
        }
        return false;
    }
    const int digit = word[1] - '0';
    if (c == 'h' && digit >= 1 && digit <= 6) {
        b.kind = BlockKind::Heading;
    } else if ((c == 'o' || c == 'u') && digit >= 1 && digit <= kMaxListDepth) {
        b.kind = BlockKind::ListItem;
        b.ordered = c == 'o';
    } else {
        return false;
    }
    b.level = digit;
    return true;
}

bool Skipped(gunichar c) {
    if (g_unichar_isspace(c) || c == 0xA0 || c == 0x200B || c == 0xFEFF) return true;
    switch (g_unichar_type(c)) {
    case G_UNICODE_FORMAT:  // soft hyphens, joiners, direction marks
    case G_UNICODE_CONTROL:
    case G_UNICODE_NON_SPACING_MARK:  // accents: one side may give them apart, the other not
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK: return true;
    default: return false;
    }
}

// A decimal number followed by `end`; false for anything else, a number too large included.
bool ReadNumber(std::string_view& line, std::size_t& value, char end = ' ') {
    const auto r = std::from_chars(line.data(), line.data() + line.size(), value);
    if (r.ec != std::errc() || r.ptr == line.data() || r.ptr == line.data() + line.size() || *r.ptr != end)
        return false;
    line.remove_prefix(static_cast<std::size_t>(r.ptr - line.data()) + 1);
    return true;
}

// The key that ends a line; it must be exactly `chars` characters long.
bool ReadKey(std::string_view text, std::size_t chars, std::u32string& key) {
    if (chars == 0 || text.size() > 4 * chars) return false;
    const std::string copy(text);
    glong count = 0;
    gunichar* units = g_utf8_to_ucs4(copy.c_str(), static_cast<glong>(copy.size()), nullptr, &count, nullptr);
    if (units == nullptr) return false;
    key.assign(reinterpret_cast<const char32_t*>(units), static_cast<std::size_t>(count));
    g_free(units);
    return key.size() == chars;
}

bool ReadTarget(std::string_view line, Record& record) {
    Target t;
    const std::size_t n = record.textLength;
    if (!ReadNumber(line, t.pos) || t.pos >= n || !ReadKey(line, std::min(kKeyChars, n - t.pos), t.key)) return false;
    // In text order, and (since each is the target of some link) no more than the text has places.
    if (!record.links.empty() || record.targets.size() >= n ||
        (!record.targets.empty() && t.pos < record.targets.back().pos))
        return false;
    record.targets.push_back(std::move(t));
    return true;
}

bool ReadBlockStart(std::string_view line, bool withKind, Record& record) {
    BlockStart b;
    const std::size_t n = record.textLength;
    if (!ReadNumber(line, b.pos) || b.pos >= n || (withKind && !ReadKind(line, b)) ||
        !ReadKey(line, std::min(kKeyChars, n - b.pos), b.key))
        return false;
    // One entry per place, in text order: no more entries than the text has places.
    if (!record.blockStarts.empty() && b.pos <= record.blockStarts.back().pos) return false;
    record.blockStarts.push_back(std::move(b));
    return true;
}

bool ReadLink(std::string_view line, Record& record) {
    Link l;
    const std::size_t n = record.textLength;
    if (!ReadNumber(line, l.pos) || !ReadNumber(line, l.length) || !ReadNumber(line, l.target) ||
        !ReadNumber(line, l.prefix))
        return false;
    // Inside the text (written so that nothing can wrap), after the link before it, to a target
    // the record has.
    if (l.length == 0 || l.pos >= n || l.length > n - l.pos || l.target >= record.targets.size()) return false;
    if (!record.links.empty() && l.pos < record.links.back().pos + record.links.back().length) return false;
    if (l.prefix != std::min(l.pos, kKeyChars) || !ReadKey(line, l.prefix + std::min(l.length, kKeyChars), l.key))
        return false;
    record.links.push_back(std::move(l));
    return true;
}

bool ReadRecord(std::string_view data, std::size_t maxTextLength, Record& record) {
    const bool withKinds = data.substr(0, kHeader.size()) == kHeader;
    if (data.size() > kMaxRecordBytes ||
        (!withKinds && data.substr(0, kHeaderWithoutKinds.size()) != kHeaderWithoutKinds))
        return false;
    data.remove_prefix(kHeader.size());
    if (!ReadNumber(data, record.textLength, '\n') || record.textLength > maxTextLength) return false;
    while (!data.empty()) {
        const std::size_t newline = data.find('\n');
        if (newline == std::string_view::npos) return false;
        std::string_view line = data.substr(0, newline);
        data.remove_prefix(newline + 1);
        if (line.size() < 2 || line[1] != ' ') return false;
        const char kind = line[0];
        line.remove_prefix(2);
        const bool read = kind == 'T'   ? ReadTarget(line, record)
                          : kind == 'L' ? ReadLink(line, record)
                          : kind == 'B' ? ReadBlockStart(line, withKinds, record)
                                        : false;
        if (!read) return false;
    }
    // Each target is reached by a link, or by an entry of the book's contents.
    return record.targets.size() <= record.links.size() + kMaxUnlinkedTargets;
}

}  // namespace

void AppendComparable(std::string_view text, std::u32string& out, std::vector<std::size_t>* sources) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
    for (const char* p = begin; p < end;) {
        // ASCII, most of the text of most books, without glib: a control or a space is
        // skipped, a letter lowered; nothing else changes (none decomposes or is a mark).
        if (const unsigned char a = static_cast<unsigned char>(*p); a < 0x80) {
            const std::size_t offset = static_cast<std::size_t>(p - begin);
            ++p;
            if (a <= ' ' || a == 0x7F) continue;
            out += static_cast<char32_t>(a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a);
            if (sources) sources->push_back(offset);
            continue;
        }
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;  // a broken byte compares as nothing
            continue;
        }
        const std::size_t offset = static_cast<std::size_t>(p - begin);
        p = g_utf8_next_char(p);
        if (Skipped(c)) continue;
        const gunichar unified = UnifiedIdeograph(c);
        const gsize n = g_unichar_fully_decompose(unified, TRUE, parts, G_UNICHAR_MAX_DECOMPOSITION_LENGTH);
        for (gsize i = 0; i < n; ++i) {
            if (Skipped(parts[i])) continue;
            out += static_cast<char32_t>(g_unichar_tolower(parts[i]));
            if (sources) sources->push_back(offset);
        }
    }
}

void FillKeys(Record& record, const std::u32string& text) {
    record.textLength = text.size();
    for (Target& t : record.targets) t.key = text.substr(std::min(t.pos, text.size()), kKeyChars);
    for (BlockStart& b : record.blockStarts) b.key = text.substr(std::min(b.pos, text.size()), kKeyChars);
    for (Link& l : record.links) {
        const std::size_t from = l.pos > kKeyChars ? l.pos - kKeyChars : 0;
        l.prefix = l.pos - from;
        l.key = text.substr(std::min(from, text.size()), l.prefix + std::min(l.length, kKeyChars));
    }
}

std::string ToUtf8(const std::u32string& text) {
    gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text.data()), static_cast<glong>(text.size()),
                                 nullptr, nullptr, nullptr);
    std::string out = utf8 ? utf8 : "";
    g_free(utf8);
    return out;
}

std::string Serialize(const Record& record) {
    std::string out = std::string(kHeader) + std::to_string(record.textLength) + "\n";
    for (const Target& t : record.targets) out += "T " + std::to_string(t.pos) + " " + ToUtf8(t.key) + "\n";
    for (const Link& l : record.links) {
        out += "L " + std::to_string(l.pos) + " " + std::to_string(l.length) + " " + std::to_string(l.target) + " " +
               std::to_string(l.prefix) + " " + ToUtf8(l.key) + "\n";
    }
    for (const BlockStart& b : record.blockStarts)
        out += "B " + std::to_string(b.pos) + " " + KindWord(b) + " " + ToUtf8(b.key) + "\n";
    return out;
}

bool Parse(std::string_view data, std::size_t maxTextLength, Record& record) {
    record = {};
    if (ReadRecord(data, maxTextLength, record)) return true;
    record = {};
    return false;
}

}  // namespace pagerecord
