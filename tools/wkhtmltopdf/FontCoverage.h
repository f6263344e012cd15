// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which characters of a page no installed font can draw, found from fontconfig's coverage
// before the renderer runs: the renderer draws nothing for a character no font has, and
// the PDF, and so the EPUB, silently loses it. The answer names the scripts and the Debian
// package that draws them ("Chinese characters could not be drawn: install fonts-noto-cjk").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/wkhtmltopdf/Sandbox.h"

namespace wrapper {

// The distinct characters the page shows, in code point order: its text outside markup,
// comments, the head, scripts and style sheets, with character references decoded; white
// space, controls and invisible format characters left out. Bytes that are not UTF-8 are
// skipped. Reads the page once, a block at a time.
class PageCharacters {
public:
    void Append(std::string_view html);
    std::vector<char32_t> Characters() const;

private:
    void Add(char32_t c);
    void Text(char c);
    void EndReference();

    enum class State { Text, Tag, Comment, Reference };
    State m_state = State::Text;
    std::string m_tag;         // the current tag's name, lower case, '/' first for an end tag
    bool m_tagNamed = false;   // the name of the current tag is complete
    std::string m_hidden;      // the element whose content is not shown ("head", "style", "script")
    std::string m_reference;   // a character reference being read, without '&' and ';'
    std::string m_commentEnd;  // the last characters of a comment, to find "-->"
    char m_quote = 0;          // the quote an attribute value of the current tag is in
    uint32_t m_pending = 0;    // code point being decoded from UTF-8
    int m_continuations = 0;   // continuation bytes still expected
    std::vector<bool> m_seen = std::vector<bool>(0x110000, false);
};

// The characters of chars that no font the renderer sees covers. The renderer sees the fonts
// below /usr (the sandbox binds it) and, when FONTCONFIG_FILE names a configuration, the
// folders that configuration names; fonts in the user's home are not visible to it.
// Empty when fontconfig cannot be set up: then nothing is known.
std::vector<char32_t> UncoveredCharacters(const std::vector<char32_t>& chars);

// The warning for uncovered characters, one clause per package that would draw them:
// "Chinese and Japanese characters could not be drawn: install fonts-noto-cjk". "" for none.
std::string UndrawnCharactersWarning(const std::vector<char32_t>& uncovered);

// The warning for the page in path, or "" when every character is drawn (or the page
// cannot be read).
std::string PageFontWarning(const std::string& path);

// Hands a FONTCONFIG_FILE of the wrapper's environment on to the renderer, with the file and
// the font folders it names bound read-only into the sandbox, so that the renderer draws
// with the fonts the coverage was found from.
void ShareFontConfiguration(Command& command, bool sandboxed);

}  // namespace wrapper
