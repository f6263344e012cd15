/*
 * Finds a page's title, author and language by plain text search, without building a tree.
 * ReadPageHeadFromFile loads at most the first mebibyte and passes it to ReadPageHead, which looks
 * for tags in a lower-case copy and only before "<body". Offsets found in that copy are applied to
 * the original text, so lowering must keep every byte in its place. TagAttributes then splits a
 * tag into its attributes, and CleanText makes their raw values, and the title, presentable.
 */
#include "tools/wkhtmltopdf/PageHead.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <vector>

#include "textutil/Utf8.h"
#include "textutil/Lower.h"

namespace wrapper {

namespace {

constexpr std::size_t kHeadLimit = 1 << 20;  // the head is at the start; never read a whole book
constexpr std::size_t kValueLimit = 2000;

// Decodes character references and folds runs of white space (including control characters)
// into single spaces.
std::string CleanText(std::string_view raw) {
    // The no-break space becomes an ordinary space here, so the folding below treats it as one.
    // The transparent comparison allows lookups by string_view.
    static const std::map<std::string, const char*, std::less<>> named = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                                                          {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    std::string decoded;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&') {
            const std::size_t semi = raw.find(';', i);
            // Leaves room for nine characters between '&' and ';', enough for "#x10FFFF". With the
            // ';' further off, the '&' is ordinary text.
            if (semi != std::string_view::npos && semi - i <= 10) {
                const std::string_view name = raw.substr(i + 1, semi - i - 1);
                unsigned long cp = 0;
                bool ok = false;
                if (name.size() > 1 && name[0] == '#') {
                    const bool hex = name[1] == 'x' || name[1] == 'X';
                    const std::string_view digits = name.substr(hex ? 2 : 1);
                    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
                    // Every digit must be used, so "#12a" and numbers too large for the type stay
                    // in the text as written.
                    ok = r.ec == std::errc() && r.ptr == digits.data() + digits.size() && !digits.empty();
                    if (ok)  // NUL is no text; a value past U+10FFFF is caught before it is narrowed
                        AppendUtf8(decoded, cp == 0 || cp > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(cp));
                } else if (const auto it = named.find(name); it != named.end()) {
                    decoded += it->second;
                    ok = true;
                }
                if (ok) {
                    // Continues after the ';', so decoded text is not decoded twice: "&amp;lt;"
                    // becomes "&lt;", not "<".
                    i = semi;
                    continue;
                }
            }
        }
        decoded += raw[i];
    }
    std::string out;
    bool space = false;
    for (const char c : decoded) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            // A space is only noted here and written before the next visible character, so none
            // appears at either end. Folding comes after decoding to catch "&#10;" too: " A&#10; B
            // " gives "A B".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
        if (out.size() >= kValueLimit) break;
    }
    return out;
}

// Attributes of the tag whose text (after the name) starts at `pos`; stops at '>'.
std::map<std::string, std::string> TagAttributes(std::string_view html, std::size_t pos) {
    std::map<std::string, std::string> attributes;
    auto space = [&](std::size_t i) { return i < html.size() && std::isspace(static_cast<unsigned char>(html[i])); };
    while (pos < html.size() && html[pos] != '>') {
        while (space(pos) || (pos < html.size() && html[pos] == '/')) ++pos;
        const std::size_t start = pos;
        while (pos < html.size() && !space(pos) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') ++pos;
        // No name could be read, as at the closing '>' or a stray '='. Without this the loop would
        // stay at the same position for ever.
        if (pos == start) break;
        const std::string name = Lower(html.substr(start, pos - start));
        while (space(pos)) ++pos;
        std::string value;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (space(pos)) ++pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                const std::size_t close = html.find(html[pos], pos + 1);
                // A quote that is not closed takes the rest of the text as its value.
                const std::size_t end = close == std::string_view::npos ? html.size() : close;
                value = std::string(html.substr(pos + 1, end - pos - 1));
                pos = end == html.size() ? end : end + 1;
            } else {
                const std::size_t vstart = pos;
                while (pos < html.size() && !space(pos) && html[pos] != '>') ++pos;
                value = std::string(html.substr(vstart, pos - vstart));
            }
        }
        // The first of several attributes with the same name is kept; one without '=' gets an
        // empty value.
        attributes.emplace(name, value);
    }
    return attributes;
}

}  // namespace

PageHead ReadPageHead(std::string_view html) {
    PageHead head;
    const std::string lower = Lower(html.substr(0, std::min(html.size(), kHeadLimit)));
    std::size_t bodyStart = lower.find("<body");
    if (bodyStart == std::string::npos) bodyStart = lower.size();
    // Finds a tag by its whole name: white space, '>' or '/' must follow, so "<title" does not
    // match "<titles>". Hits at or after the body's start do not count.
    auto tagAt = [&](std::size_t from, std::string_view tag) {
        for (std::size_t p = lower.find(tag, from); p != std::string::npos && p < bodyStart;
             p = lower.find(tag, p + 1)) {
            const std::size_t after = p + tag.size();
            if (after < lower.size() &&
                (std::isspace(static_cast<unsigned char>(lower[after])) || lower[after] == '>' || lower[after] == '/'))
                return p;
        }
        return std::string::npos;
    };
    // The 5 skips "<html"; a missing attribute reads as empty.
    if (const std::size_t p = tagAt(0, "<html"); p != std::string::npos)
        head.language = CleanText(TagAttributes(html, p + 5)["lang"]);
    if (const std::size_t p = tagAt(0, "<title"); p != std::string::npos) {
        const std::size_t open = lower.find('>', p);
        const std::size_t close = lower.find("</title", p);
        // Both ends must be present and in order, or the title is left alone.
        if (open != std::string::npos && close != std::string::npos && open < close)
            head.title = CleanText(html.substr(open + 1, close - open - 1));
    }
    for (std::size_t p = tagAt(0, "<meta"); p != std::string::npos; p = tagAt(p + 1, "<meta")) {
        auto attributes = TagAttributes(html, p + 5);
        // The value is compared in lower case, so name="Author" counts. The first such tag ends
        // the search, even when its content is empty.
        if (Lower(attributes["name"]) == "author") {
            head.author = CleanText(attributes["content"]);
            break;
        }
    }
    // A language tag is letters, digits and hyphens only.
    if (!std::all_of(head.language.begin(), head.language.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-'; }) ||
        head.language.size() > 35)
        head.language.clear();
    return head;
}

PageHead ReadPageHeadFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text(kHeadLimit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short file leaves fewer bytes than asked for, and one that cannot be opened leaves none;
    // cutting to the count keeps the NUL filling out of the search.
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return ReadPageHead(text);
}

}  // namespace wrapper
