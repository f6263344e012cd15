// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pagerecord/BookContents.h"

#include <glib.h>

#include <algorithm>
#include <charconv>

namespace pagerecord {

namespace {

// Writes a book's table of contents as line-based text and reads it back, and wraps such data in
// base64 for use as an attribute value. The text is a header line, a count line, then one line per
// entry with depth, target and title separated by tabs. Writing cleans up or skips unsuitable
// entries, while reading refuses the whole record at the first irregularity.
const char* const kHeader = "tomewright-contents 1";

// Valid UTF-8 with control characters made spaces, at most `limit` bytes.
std::string OneLine(std::string_view text, std::size_t limit) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out;
    for (const gchar* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        const std::size_t length = static_cast<std::size_t>(g_utf8_next_char(p) - p);
        // Measures the whole character before adding it, so the cut never splits one: with a limit
        // of 5, "abcd" followed by a two-byte letter stays "abcd".
        if (out.size() + length > limit) break;
        // Tabs and line feeds become spaces here too, which keeps them from being taken for field
        // or line separators.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            out += ' ';
        else
            out.append(p, length);
    }
    g_free(valid);
    return out;
}

bool ReadNumber(std::string_view text, long long& value) {
    // Twelve characters always fit a long long. The end check below refuses trailing text such as
    // "12x"; a minus sign is accepted, so callers check the range.
    if (text.empty() || text.size() > 12) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool CleanField(std::string_view field, std::size_t limit) {
    if (field.empty() || field.size() > limit) return false;
    if (!g_utf8_validate(field.data(), static_cast<gssize>(field.size()), nullptr)) return false;
    for (const char c : field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

std::string SerializeContents(const std::vector<ContentsEntry>& entries) {
    std::vector<std::string> lines;
    for (const ContentsEntry& e : entries) {
        const std::string target = OneLine(e.target, kMaxContentsTargetBytes);
        std::string title = OneLine(e.title, kMaxContentsTitleBytes);
        if (target.empty() || e.depth < 1 || e.depth > kMaxContentsDepth) continue;
        // The reader refuses empty fields, so a blank title gets a placeholder and its entry
        // survives.
        if (title.find_first_not_of(' ') == std::string::npos) title = "-";
        lines.push_back(std::to_string(e.depth) + "\t" + target + "\t" + title);
        if (lines.size() == kMaxContentsEntries) break;
    }
    // The count is taken after skipping and capping, so it matches the lines that follow.
    std::string out = std::string(kHeader) + "\n" + std::to_string(lines.size()) + "\n";
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

bool ParseContents(std::string_view data, std::vector<ContentsEntry>& entries) {
    entries.clear();
    if (data.size() > kMaxContentsBytes) return false;
    // Takes a line off the front of data and fails without a line feed, so a record cut off
    // mid-line is refused.
    auto nextLine = [&](std::string_view& line) {
        const std::size_t end = data.find('\n');
        if (end == std::string_view::npos) return false;
        line = data.substr(0, end);
        data.remove_prefix(end + 1);
        return true;
    };
    std::string_view line;
    long long count = 0;
    if (!nextLine(line) || line != kHeader || !nextLine(line) || !ReadNumber(line, count) || count < 0 ||
        count > static_cast<long long>(kMaxContentsEntries))
        return false;
    // Entries are gathered here and handed over only at the end; after a failure the caller's list
    // is empty, not half filled.
    std::vector<ContentsEntry> read;
    read.reserve(static_cast<std::size_t>(count));
    int previous = 0;
    for (long long i = 0; i < count; ++i) {
        if (!nextLine(line)) return false;
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) return false;
        long long depth = 0;
        const std::string_view target = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string_view title = line.substr(tab2 + 1);
        // Depth may rise by one step at a time but fall freely, and the first entry must be at
        // depth 1: 1, 2, 3, 1 passes, while 1, 3 is refused.
        if (!ReadNumber(line.substr(0, tab1), depth) || depth < 1 || depth > kMaxContentsDepth ||
            depth > previous + 1 || !CleanField(target, kMaxContentsTargetBytes) ||
            target.find('\t') != std::string_view::npos || !CleanField(title, kMaxContentsTitleBytes))
            return false;
        previous = static_cast<int>(depth);
        read.push_back({static_cast<int>(depth), std::string(target), std::string(title)});
    }
    // Anything after the announced number of entries makes the record invalid.
    if (!data.empty()) return false;
    entries = std::move(read);
    return true;
}

std::string ToAttributeValue(std::string_view data) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
    std::string out = encoded;
    g_free(encoded);
    return out;
}

bool FromAttributeValue(std::string_view value, std::size_t limit, std::string& data) {
    data.clear();
    // Bounds the size before decoding. Padding can make the result up to two bytes shorter than
    // this estimate, hence the slack: with a limit of 4, eight characters estimate 6 and pass, and
    // the decoded length decides below.
    if (value.size() % 4 != 0 || value.size() / 4 * 3 > limit + 2) return false;
    // Base64 letters, then at most two '=' of padding at the very end.
    const std::size_t padding = value.find('=');
    if (padding != std::string_view::npos &&
        (value.size() - padding > 2 || value.find_first_not_of('=', padding) != std::string_view::npos))
        return false;
    // Without padding the position is npos, so the minimum makes the loop cover the whole value.
    for (std::size_t i = 0; i < std::min(padding, value.size()); ++i) {
        const char c = value[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    }
    const std::string text(value);
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    if (length <= limit) data.assign(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    return length <= limit;
}

}  // namespace pagerecord
