// SPDX-License-Identifier: GPL-3.0-or-later
// File names on the terminal: control characters and broken UTF-8 are shown, not obeyed.
#include <gtest/gtest.h>

#include "cli/TerminalText.h"

namespace {

// Passes each raw name through EscapeForTerminal and compares the whole result, so valid UTF-8
// must come back unchanged and a backslash doubled.
TEST(TerminalText, ControlCharactersAreEscaped) {
    // The literal after \xc2\x9b is split because the hex escape would otherwise take in the
    // digits 31.
    const std::pair<std::string, std::string> cases[] = {
        {"plain book.mobi", "plain book.mobi"},
        {"caf\xc3\xa9 \xe4\xb8\xad.mobi", "caf\xc3\xa9 \xe4\xb8\xad.mobi"},
        {"\x1b]0;title\x07red\x1b[31m.mobi", "\\x1b]0;title\\x07red\\x1b[31m.mobi"},
        {"two\nlines\tand\rback", "two\\nlines\\tand\\rback"},
        {"del\x7f and c1 \xc2\x9b"
         "31m",
         "del\\x7f and c1 \\xc2\\x9b31m"},
        {"broken \xff\xc3 utf-8", "broken \\xff\\xc3 utf-8"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(expected, EscapeForTerminal(text));
}

}  // namespace
