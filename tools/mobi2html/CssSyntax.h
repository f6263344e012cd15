// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tokens of CSS text, read the way a browser reads them (whitespace, names, numbers with
// their units, strings, url(...), functions, the brackets and the punctuation between), and
// written back so that every token reads again as the same token. Used to take a book's
// style sheet apart and write back only what the page may keep.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mobi2html::css {

enum class TokenType {
    Ident,
    Function,   // value: the name before "("
    AtKeyword,  // value: the name after "@"
    Hash,       // value: the name after "#"
    String,
    BadString,  // a string cut by a line end
    Url,        // value: the address inside url(...) written without quotes
    BadUrl,
    Delim,  // value: the one character
    Number,
    Percentage,
    Dimension,  // value: the unit
    Whitespace,
    Cdo,  // "<!--"
    Cdc,  // "-->"
    Colon,
    Semicolon,
    Comma,
    OpenSquare,
    CloseSquare,
    OpenParen,
    CloseParen,
    OpenCurly,
    CloseCurly,
};

struct Token {
    TokenType type;
    std::string value;   // unescaped, UTF-8
    double number = 0;   // Number, Percentage, Dimension
    std::string digits;  // the number as written ("-1.5", "2e3"), for writing it back
};

// Splits `text` (UTF-8) into tokens; comments are dropped. Never fails: what a browser would
// read as a broken token comes back as BadString, BadUrl or Delim.
std::vector<Token> Tokenize(std::string_view text);

// The token as CSS text: names and strings escaped wherever a character could end them or
// change their meaning, so that the text holds no "<", no "/" inside a string (so no "/*"
// anywhere), no line end inside a string and no backslash that is not an escape.
std::string Serialize(const Token& token);

// Tokens written one after another; a comment-free space is put between two tokens that
// would otherwise run together into another token.
std::string Serialize(const std::vector<Token>& tokens);

}  // namespace mobi2html::css
