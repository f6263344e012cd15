// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/FontCoverage.h"

#include <fontconfig/fontconfig.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace wrapper {

namespace {

// Longest tag name and character reference worth reading: the elements that matter and
// every named reference are shorter.
constexpr std::size_t kMaxTagName = 16;
// Bounds what is held back after a '&': a 33rd name character before any ';' turns the held
// characters back into plain text, so a stray '&' before a long word loses none of them.
constexpr std::size_t kMaxReference = 32;
constexpr std::size_t kReadBlock = 1 << 20;
// Uncovered characters of no known script named in the warning, at most.
constexpr std::size_t kMaxNamedOthers = 3;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// ASCII only and independent of the locale; bytes of UTF-8 sequences pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters no font needs to draw: controls, white space, and invisible format characters
// (joiners, direction marks, variation selectors, the byte order mark, the soft hyphen).
bool IsInvisible(char32_t c) {
    // Surrogates and values past U+10FFFF count as invisible too. PageCharacters::Add relies on
    // this to keep its index inside m_seen: the bytes F4 BF BF BF decode to 0x13FFFF, which must
    // be dropped here.
    return c <= 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad || (c >= 0x2000 && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202f) || (c >= 0x205f && c <= 0x206f) || c == 0x3000 ||
           (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) ||
           (c >= 0xe0000 && c <= 0xe007f) || (c >= 0xe0100 && c <= 0xe01ef) || c > 0x10ffff ||
           (c >= 0xd800 && c <= 0xdfff);
}

// A script as the user knows it, and the Debian package whose fonts draw it.
struct ScriptRange {
    // Both bounds are inclusive. A script may take several rows, which UndrawnCharactersWarning
    // merges by comparing name and package, so these must be spelled the same in each row.
    char32_t first;
    char32_t last;
    const char* name;
    const char* package;
};

// In the order the warning names them.
// clang-format off
constexpr ScriptRange kScripts[] = {
    {0x0021, 0x024f, "Latin", "fonts-dejavu-core"},
    {0x0250, 0x036f, "Latin", "fonts-dejavu-core"},
    {0x1e00, 0x1eff, "Latin", "fonts-dejavu-core"},
    {0x2c60, 0x2c7f, "Latin", "fonts-dejavu-core"},
    {0xa720, 0xa7ff, "Latin", "fonts-dejavu-core"},
    {0x0370, 0x03ff, "Greek", "fonts-dejavu-core"},
    {0x1f00, 0x1fff, "Greek", "fonts-dejavu-core"},
    {0x0400, 0x052f, "Cyrillic", "fonts-dejavu-core"},
    {0x1c80, 0x1c8f, "Cyrillic", "fonts-dejavu-core"},
    {0x2de0, 0x2dff, "Cyrillic", "fonts-dejavu-core"},
    {0xa640, 0xa69f, "Cyrillic", "fonts-dejavu-core"},
    {0x0530, 0x058f, "Armenian", "fonts-noto-core"},
    {0x0590, 0x05ff, "Hebrew", "fonts-noto-core"},
    {0xfb1d, 0xfb4f, "Hebrew", "fonts-noto-core"},
    {0x0600, 0x06ff, "Arabic", "fonts-noto-core"},
    {0x0750, 0x077f, "Arabic", "fonts-noto-core"},
    {0x08a0, 0x08ff, "Arabic", "fonts-noto-core"},
    {0xfb50, 0xfdff, "Arabic", "fonts-noto-core"},
    {0xfe70, 0xfefe, "Arabic", "fonts-noto-core"},
    {0x0900, 0x097f, "Devanagari", "fonts-noto-core"},
    {0x0980, 0x09ff, "Bengali", "fonts-noto-core"},
    {0x0a00, 0x0a7f, "Gurmukhi", "fonts-noto-core"},
    {0x0a80, 0x0aff, "Gujarati", "fonts-noto-core"},
    {0x0b00, 0x0b7f, "Oriya", "fonts-noto-core"},
    {0x0b80, 0x0bff, "Tamil", "fonts-noto-core"},
    {0x0c00, 0x0c7f, "Telugu", "fonts-noto-core"},
    {0x0c80, 0x0cff, "Kannada", "fonts-noto-core"},
    {0x0d00, 0x0d7f, "Malayalam", "fonts-noto-core"},
    {0x0d80, 0x0dff, "Sinhala", "fonts-noto-core"},
    {0x0e00, 0x0e7f, "Thai", "fonts-noto-core"},
    {0x0e80, 0x0eff, "Lao", "fonts-noto-core"},
    {0x0f00, 0x0fff, "Tibetan", "fonts-noto-core"},
    {0x1000, 0x109f, "Myanmar", "fonts-noto-core"},
    {0x10a0, 0x10ff, "Georgian", "fonts-noto-core"},
    {0x1200, 0x139f, "Ethiopic", "fonts-noto-core"},
    {0x1780, 0x17ff, "Khmer", "fonts-noto-core"},
    {0x2e80, 0x2fdf, "Chinese", "fonts-noto-cjk"},
    {0x3000, 0x303f, "Chinese", "fonts-noto-cjk"},
    {0x3100, 0x312f, "Chinese", "fonts-noto-cjk"},
    {0x3190, 0x31ef, "Chinese", "fonts-noto-cjk"},
    {0x3200, 0x4dbf, "Chinese", "fonts-noto-cjk"},
    {0x4e00, 0x9fff, "Chinese", "fonts-noto-cjk"},
    {0xf900, 0xfaff, "Chinese", "fonts-noto-cjk"},
    {0xfe30, 0xfe4f, "Chinese", "fonts-noto-cjk"},
    {0xff00, 0xffef, "Chinese", "fonts-noto-cjk"},
    {0x20000, 0x3ffff, "Chinese", "fonts-noto-cjk"},
    {0x3040, 0x30ff, "Japanese", "fonts-noto-cjk"},
    {0x31f0, 0x31ff, "Japanese", "fonts-noto-cjk"},
    {0xff66, 0xff9f, "Japanese", "fonts-noto-cjk"},
    {0x1100, 0x11ff, "Korean", "fonts-noto-cjk"},
    {0x3130, 0x318f, "Korean", "fonts-noto-cjk"},
    {0xa960, 0xa97f, "Korean", "fonts-noto-cjk"},
    {0xac00, 0xd7ff, "Korean", "fonts-noto-cjk"},
    {0x1f000, 0x1faff, "Emoji", "fonts-noto-color-emoji"},
};
// clang-format on

const ScriptRange* ScriptOf(char32_t c) {
    // The first matching row wins where ranges overlap: U+FF71 lies in a Chinese row and in a
    // later Japanese one. The caller only asks whether there is a row at all.
    for (const ScriptRange& range : kScripts) {
        if (c >= range.first && c <= range.last) return &range;
    }
    return nullptr;
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item but the first; with three items, i = 1 gives ", "
        // and i = 2, the last, gives " and ".
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// Pads to at least four digits: 0x2192 gives "U+2192" and 0x1D400 gives "U+1D400". Even eight hex
// digits with "U+" and the final NUL fit the buffer.
std::string CodePoint(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Lets a unique_ptr release the configuration on every return path. What fontconfig hands out from
// inside the configuration must not be used after that.
struct ConfigDestroy {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDestroy>;

// The configuration file the wrapper was given, when it names one: "" otherwise.
std::string ConfigurationFile() {
    const char* file = std::getenv("FONTCONFIG_FILE");
    // Unset, empty and relative values all count as no configuration. UncoveredCharacters and
    // ShareFontConfiguration both ask here, so the coverage and the renderer's setup follow the
    // same rule.
    return file && *file == '/' ? std::string(file) : std::string();
}

// The font folders a configuration names (its <dir> entries), each with a final '/'.
std::vector<std::string> ConfigFolders(FcConfig* config) {
    std::vector<std::string> folders;
    if (FcStrList* list = FcConfigGetConfigDirs(config)) {
        while (FcChar8* folder = FcStrListNext(list)) {
            std::string path(reinterpret_cast<const char*>(folder));
            // The final '/' makes a later prefix test stop at a folder boundary: "/opt/fonts/"
            // does not match "/opt/fonts-old/a.ttf".
            if (!path.empty() && path.back() != '/') path += '/';
            folders.push_back(std::move(path));
        }
        // Frees the list with the strings it returned, which is why each path was copied first.
        FcStrListDone(list);
    }
    return folders;
}

}  // namespace

void PageCharacters::Add(char32_t c) {
    // The visibility test must come before the index, since it also rejects values beyond the end
    // of m_seen. Repeated characters just set the same flag again.
    if (!IsInvisible(c)) m_seen[c] = true;
}

// Decodes UTF-8 a byte at a time, with the partial character kept in members so that it may span
// two blocks. E4 B8 AD goes 0x4, 0x138, 0x4E2D, and the last step records the character.
void PageCharacters::Text(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (m_continuations > 0) {
        if ((byte & 0xc0) == 0x80) {
            m_pending = (m_pending << 6) | (byte & 0x3f);
            if (--m_continuations == 0) Add(m_pending);
            return;
        }
        m_continuations = 0;  // a sequence cut short: the byte starts anew
    }
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and are skipped: stray continuation
    // bytes, and lead bytes that valid UTF-8 does not use.
    if (byte < 0x80) {
        Add(byte);
    } else if (byte >= 0xc2 && byte <= 0xdf) {
        m_pending = byte & 0x1f;
        m_continuations = 1;
    } else if (byte >= 0xe0 && byte <= 0xef) {
        m_pending = byte & 0x0f;
        m_continuations = 2;
    } else if (byte >= 0xf0 && byte <= 0xf4) {
        m_pending = byte & 0x07;
        m_continuations = 3;
    }
}

// Runs when ';' ends a reference and records the one character it stands for. A name that libxml2
// does not know adds nothing.
void PageCharacters::EndReference() {
    const std::string& name = m_reference;
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        char* end = nullptr;
        const unsigned long value = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
        // The whole rest must be digits, so "#12a" is refused. The range is tested before the
        // value is narrowed to 32 bits, as a huge number could otherwise wrap round to an ordinary
        // character; "#x41" gives 0x41.
        if (end && *end == '\0' && value <= 0x10ffff) Add(static_cast<char32_t>(value));
    } else if (const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()))) {
        Add(entity->value);
    }
}

// A state machine over single characters. Whatever it needs to go on is kept in members, so a
// block may end inside a tag, a comment, a reference or a UTF-8 sequence and the next call carries
// on there.
void PageCharacters::Append(std::string_view html) {
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        switch (m_state) {
        case State::Text:
            // Tags are followed inside hidden elements too, or the end tag that makes text visible
            // again would not be found. An unfinished UTF-8 sequence is dropped, so that it cannot
            // join bytes after the tag.
            if (c == '<') {
                m_state = State::Tag;
                m_tag.clear();
                m_tagNamed = false;
                m_quote = 0;
                m_continuations = 0;
            } else if (m_hidden.empty()) {
                if (c == '&') {
                    m_state = State::Reference;
                    m_reference.clear();
                    m_continuations = 0;
                } else {
                    Text(c);
                }
            }
            break;
        case State::Tag:
            // Inside a quoted value only the same quote counts, so the '>' in title="a>b" does not
            // end the tag.
            if (m_quote) {
                if (c == m_quote) m_quote = 0;
            } else if (c == '>') {
                m_state = State::Text;
                // Only the outermost hidden element is remembered. A style sheet inside the head
                // leaves m_hidden at "head", so "</style>" does not reveal the rest of the head;
                // "</head>" does.
                if (m_hidden.empty() && (m_tag == "head" || m_tag == "style" || m_tag == "script"))
                    m_hidden = m_tag;
                else if (!m_hidden.empty() && m_tag == "/" + m_hidden)
                    m_hidden.clear();
            } else if (m_tagNamed) {
                if (c == '"' || c == '\'') m_quote = c;
            } else if (IsSpace(c) || (c == '/' && !m_tag.empty())) {
                // A '/' ends the name unless it comes first: "br/" gives "br", while "/head" keeps
                // its slash for the end tag test above.
                m_tagNamed = true;
            } else if (m_tag.size() < kMaxTagName) {
                m_tag += Lower(c);
                // Tested after each added character, so a comment is recognised even when its text
                // follows "<!--" without a space.
                if (m_tag == "!--") {
                    m_state = State::Comment;
                    m_commentEnd.clear();
                }
            }
            break;
        case State::Comment:
            if (c == '>' && m_commentEnd == "--") {
                m_state = State::Text;
            } else {
                m_commentEnd += c;
                // Keeps just the last two characters, enough to recognise "-->" across blocks
                // however long the comment is. Extra hyphens, as in "--->", still close it.
                if (m_commentEnd.size() > 2) m_commentEnd.erase(0, m_commentEnd.size() - 2);
            }
            break;
        case State::Reference:
            if (c == ';') {
                EndReference();
                m_state = State::Text;
            } else if (m_reference.size() < kMaxReference &&
                       ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#')) {
                m_reference += c;
            } else {
                // Not a reference: its characters are text, and this one is read again as text.
                m_state = State::Text;
                Add('&');
                // In "AT&T <b>" the space ends the attempt, and '&' and 'T' are recorded as text.
                for (char r : m_reference) Add(static_cast<unsigned char>(r));
                // Reading the character again lets a '<' or another '&' have its usual effect. At
                // the start of a block i wraps round and the loop's increment brings it back to 0,
                // which is well defined for an unsigned type.
                --i;
            }
            break;
        }
    }
}

std::vector<char32_t> PageCharacters::Characters() const {
    std::vector<char32_t> chars;
    // Walking the flags by index gives ascending order without duplicates, and no sorting is
    // needed.
    for (char32_t c = 0; c < m_seen.size(); ++c) {
        if (m_seen[c]) chars.push_back(c);
    }
    return chars;
}

std::vector<char32_t> UncoveredCharacters(const std::vector<char32_t>& chars) {
    // Returns before the costly step of loading the configuration and its fonts.
    if (chars.empty()) return {};
    const ConfigPtr config(FcInitLoadConfigAndFonts());
    if (!config) return {};
    // The folders whose fonts the renderer sees.
    std::vector<std::string> visible = {"/usr/"};
    // Without a configuration of its own the renderer is only credited with fonts below /usr, even
    // if the default configuration also lists other folders.
    if (!ConfigurationFile().empty()) {
        const std::vector<std::string> named = ConfigFolders(config.get());
        visible.insert(visible.end(), named.begin(), named.end());
    }
    FcCharSet* covered = FcCharSetCreate();
    if (!covered) return {};
    // The font set belongs to the configuration and is not destroyed here; config must outlive the
    // loop.
    if (FcFontSet* fonts = FcConfigGetFonts(config.get(), FcSetSystem)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            FcCharSet* charset = nullptr;
            // Both results point into the font's pattern and must not be freed. A font that lacks
            // a file name or a character set cannot be judged and is passed over.
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
                continue;
            const std::string_view path(reinterpret_cast<const char*>(file));
            if (std::none_of(visible.begin(), visible.end(),
                             [&path](const std::string& folder) { return path.starts_with(folder); }))
                continue;
            // Builds the union over the visible fonts: a character counts as covered when at least
            // one of them has it.
            FcCharSetMerge(covered, charset, nullptr);
        }
    }
    std::vector<char32_t> uncovered;
    for (char32_t c : chars) {
        if (!FcCharSetHasChar(covered, c)) uncovered.push_back(c);
    }
    FcCharSetDestroy(covered);
    return uncovered;
}

std::string UndrawnCharactersWarning(const std::vector<char32_t>& uncovered) {
    // Packages in the order of the table, each with the scripts it would draw.
    std::vector<std::pair<std::string, std::vector<std::string>>> packages;
    std::vector<std::string> others;
    std::size_t moreOthers = 0;
    // Going through the table rather than the characters puts the clauses in table order. U+4E2D
    // and U+3042 uncovered give one clause, "Chinese and Japanese", for their common package.
    for (const ScriptRange& range : kScripts) {
        const bool missing = std::any_of(uncovered.begin(), uncovered.end(),
                                         [&range](char32_t c) { return c >= range.first && c <= range.last; });
        if (!missing) continue;
        auto package = std::find_if(packages.begin(), packages.end(),
                                    [&range](const auto& entry) { return entry.first == range.package; });
        // Inserting may move the vector's storage, so the iterator is taken from the insertion's
        // result.
        if (package == packages.end()) package = packages.insert(packages.end(), {range.package, {}});
        // A script with several rows is named once for its package.
        if (std::find(package->second.begin(), package->second.end(), range.name) == package->second.end())
            package->second.push_back(range.name);
    }
    // Characters outside the table have no package to suggest. The first few are named by code
    // point and the rest are only counted.
    for (char32_t c : uncovered) {
        if (ScriptOf(c)) continue;
        if (others.size() < kMaxNamedOthers)
            others.push_back(CodePoint(c));
        else
            ++moreOthers;
    }
    std::string warning;
    for (const auto& [package, scripts] : packages) {
        warning +=
            (warning.empty() ? "" : "; ") + Listed(scripts) + " characters could not be drawn: install " + package;
    }
    if (!others.empty()) {
        // Added as a last list item, so five such characters read "U+2190, U+2191, U+2192 and 2
        // others".
        if (moreOthers > 0) others.push_back(std::to_string(moreOthers) + " others");
        warning += (warning.empty() ? "" : "; ") + std::string("characters ") + Listed(others) +
                   " could not be drawn: no installed font has them";
    }
    return warning;
}

std::string PageFontWarning(const std::string& path) {
    std::ifstream page(path, std::ios::binary);
    if (!page) return {};
    PageCharacters characters;
    std::string block(kReadBlock, '\0');
    // The last read usually comes up short and sets the stream's fail state; gcount still tells
    // how many bytes arrived, so they are appended before the loop ends.
    while (page) {
        page.read(block.data(), static_cast<std::streamsize>(block.size()));
        characters.Append(std::string_view(block.data(), static_cast<std::size_t>(page.gcount())));
    }
    // After a read error the page is known only in part, so no warning is given.
    if (page.bad()) return {};
    return UndrawnCharactersWarning(UncoveredCharacters(characters.Characters()));
}

void ShareFontConfiguration(Command& command, bool sandboxed) {
    const std::string file = ConfigurationFile();
    if (file.empty()) return;
    if (!sandboxed) {
        command.env.push_back("FONTCONFIG_FILE=" + file);
        return;
    }
    // Before the sandbox's own options that end its list: the folder to start in and the
    // command.
    const auto end = std::find(command.argv.begin(), command.argv.end(), "--chdir");
    // Without "--chdir" there is no known place for the options, and the command is left as it
    // was.
    if (end == command.argv.end()) return;
    // Source and target are the same path, so the paths written in the configuration hold inside
    // the sandbox as well. The "-try" form passes over a path that does not exist.
    std::vector<std::string> options = {"--ro-bind-try", file, file};
    // Only the folder names are needed, so this loads the configuration without its fonts. If that
    // fails, the file itself is still bound and named.
    if (const ConfigPtr config{FcInitLoadConfig()}) {
        for (std::string folder : ConfigFolders(config.get())) {
            if (folder.starts_with("/usr/")) continue;  // bound already
            folder.pop_back();
            options.insert(options.end(), {"--ro-bind-try", folder, folder});
        }
    }
    options.insert(options.end(), {"--setenv", "FONTCONFIG_FILE", file});
    // The options are gathered in a separate vector because inserting into argv invalidates end;
    // one insertion also keeps their order.
    command.argv.insert(end, options.begin(), options.end());
}

}  // namespace wrapper
