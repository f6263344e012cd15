#include "tools/mobi2html/RawMarkup.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace mobi2html {

namespace {

// Length of the valid UTF-8 sequence at `i`, 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t len = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4;
    else
        return 0;
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    }
    if (len == 3 && c == 0xE0 && byte(i + 1) < 0xA0)
        return 0;
    if (len == 3 && c == 0xED && byte(i + 1) >= 0xA0)
        return 0;  // UTF-16 surrogates
    if (len == 4 && c == 0xF0 && byte(i + 1) < 0x90)
        return 0;
    if (len == 4 && c == 0xF4 && byte(i + 1) >= 0x90)
        return 0;
    return len;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t Windows1252(unsigned char c)
{
    static const char32_t high[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    return c >= 0x80 && c < 0xA0 ? high[c - 0x80] : char32_t(c);
}

}  // namespace

std::string ToValidUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = Utf8SequenceLength(s, i);
        if (len > 0) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            AppendUtf8(out, Windows1252(static_cast<unsigned char>(s[i])));
            ++i;
        }
    }
    return out;
}

namespace {

struct Attribute {
    std::string name;      // lower case
    std::string_view text;  // the attribute as written, value included
};

// Rewrites one start tag (the text between '<' and '>') when it repeats an attribute.
// Returns false when the tag has no duplicates and can be copied as it is.
bool DeduplicateTag(std::string_view tag, std::string& out)
{
    std::size_t i = 0;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '/')
        ++i;
    const std::string_view name = tag.substr(0, i);
    std::vector<Attribute> attributes;
    while (i < tag.size()) {
        while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/'))
            ++i;
        const std::size_t start = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' && tag[i] != '/')
            ++i;
        if (i == start)
            break;
        std::string attrName(tag.substr(start, i - start));
        std::transform(attrName.begin(), attrName.end(), attrName.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t j = i;
        while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j])))
            ++j;
        if (j < tag.size() && tag[j] == '=') {
            ++j;
            while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j])))
                ++j;
            if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
                const std::size_t close = tag.find(tag[j], j + 1);
                j = close == std::string_view::npos ? tag.size() : close + 1;
            } else {
                while (j < tag.size() && !std::isspace(static_cast<unsigned char>(tag[j])))
                    ++j;
            }
            i = j;
        }
        attributes.push_back({std::move(attrName), tag.substr(start, i - start)});
    }
    bool duplicates = false;
    for (std::size_t a = 0; a < attributes.size() && !duplicates; ++a) {
        for (std::size_t b = a + 1; b < attributes.size(); ++b) {
            if (attributes[a].name == attributes[b].name) {
                duplicates = true;
                break;
            }
        }
    }
    if (!duplicates)
        return false;
    out.append(name);
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        bool later = false;
        for (std::size_t b = a + 1; b < attributes.size(); ++b)
            later = later || attributes[b].name == attributes[a].name;
        if (!later) {
            out += ' ';
            out.append(attributes[a].text);
        }
    }
    if (!tag.empty() && tag.back() == '/')
        out += '/';
    return true;
}

}  // namespace

std::string PrepareMarkup(std::string_view markup)
{
    const std::string text = ToValidUtf8(markup);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string::npos || lt + 1 >= text.size()) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, lt - i);
        if (text.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", lt + 4);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 3;
            out.append(text, lt, stop - lt);
            i = stop;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(text[lt + 1]))) {
            out += '<';
            i = lt + 1;
            continue;
        }
        // Find the end of the tag, skipping quoted values.
        std::size_t j = lt + 1;
        char quote = 0;
        for (; j < text.size(); ++j) {
            const char c = text[j];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (j >= text.size()) {
            out.append(text, lt, std::string::npos);
            break;
        }
        const std::string_view tag(text.data() + lt + 1, j - lt - 1);
        out += '<';
        if (!DeduplicateTag(tag, out))
            out.append(tag);
        out += '>';
        i = j + 1;
    }
    return out;
}

}  // namespace mobi2html
