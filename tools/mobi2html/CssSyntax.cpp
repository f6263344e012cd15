// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/CssSyntax.h"

#include <cstdint>
#include <cstdlib>

#include "stdutil/Utf8.h"

namespace mobi2html::css {

namespace {

// Splits style sheet text into CSS tokens and writes tokens back as text. Tokenize first evens out
// encoding and line ends, and the Tokenizer relies on that: it knows one line end and takes a zero
// byte as the end of input. Escapes are resolved while reading, so token values hold plain
// characters, and Serialize escapes afresh what could not stand as written. Comments leave no
// token, so the list form of Serialize puts a space between neighbours that would otherwise merge.
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that IsHex accepts. Setting bit 0x20 makes a letter lower case: 'B' becomes
// 'b', and 1 + 10 gives 11.
uint32_t HexValue(unsigned char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Bytes of UTF-8 sequences are all name characters: every code point from U+0080 on is one.
bool IsNameStart(unsigned char c) { return IsLetter(c) || c == '_' || c >= 0x80; }
bool IsName(unsigned char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }
// Carriage return and form feed are missing because Preprocessed has already made them "\n".
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool NonPrintable(unsigned char c) { return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }

// A code point as UTF-8; NUL (which CSS reads as U+FFFD) and what is no character become U+FFFD.
void AppendCodePoint(std::string& out, uint32_t cp) { AppendUtf8(out, cp == 0 ? 0xFFFD : static_cast<char32_t>(cp)); }

// Reads the text once, from front to back. m_i is the next unread byte, and each Consume method
// leaves it just after what it took, so the order of calls matters.
class Tokenizer {
public:
    explicit Tokenizer(std::string text) : m_s(std::move(text)) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        while (m_i < m_s.size()) {
            if (At(0) == '/' && At(1) == '*') {
                const std::size_t end = m_s.find("*/", m_i + 2);
                // A comment that is not closed runs to the end of the text.
                m_i = end == std::string::npos ? m_s.size() : end + 2;
                continue;
            }
            out.push_back(Next());
        }
        return out;
    }

private:
    // Looks ahead without bounds checks at the call sites. 0 can stand for "past the end" because
    // Preprocessed has replaced the NUL bytes in the text.
    unsigned char At(std::size_t ahead) const {
        return m_i + ahead < m_s.size() ? static_cast<unsigned char>(m_s[m_i + ahead]) : 0;
    }
    bool ValidEscape(std::size_t ahead) const {
        // The bounds test is needed because At gives 0 past the end, which would pass as an
        // escaped character; a backslash as the last byte starts no escape.
        return At(ahead) == '\\' && At(ahead + 1) != '\n' && m_i + ahead + 1 < m_s.size();
    }
    // Only looks ahead and consumes nothing. A single dash needs a name start, a second dash or an
    // escape after it, so "-a" and "--a" start names but "-1" does not.
    bool StartsName(std::size_t ahead) const {
        const unsigned char c = At(ahead);
        if (c == '-') return IsNameStart(At(ahead + 1)) || At(ahead + 1) == '-' || ValidEscape(ahead + 1);
        return IsNameStart(c) || ValidEscape(ahead);
    }
    // Accepts a sign and a leading dot, as in "+.5", but a dot counts only with a digit after it.
    bool StartsNumber(std::size_t ahead) const {
        unsigned char c = At(ahead);
        if (c == '+' || c == '-') {
            ++ahead;
            c = At(ahead);
        }
        return IsDigit(c) || (c == '.' && IsDigit(At(ahead + 1)));
    }

    // After a backslash that starts a valid escape.
    void ConsumeEscape(std::string& out) {
        if (m_i >= m_s.size()) {
            AppendCodePoint(out, 0xFFFD);
            return;
        }
        if (IsHex(At(0))) {
            uint32_t cp = 0;
            // Stops after six digits, so "\000041b" is "A" followed by a plain "b".
            for (int n = 0; n < 6 && IsHex(At(0)); ++n, ++m_i) cp = cp * 16 + HexValue(At(0));
            // One white space character belongs to the escape as its end: "\41 b" reads as "Ab".
            if (IsSpace(At(0))) ++m_i;
            AppendCodePoint(out, cp);
            return;
        }
        // Takes one byte. The remaining bytes of a longer UTF-8 character are picked up by the
        // caller's loop as ordinary content.
        out += m_s[m_i++];
    }

    std::string ConsumeName() {
        std::string out;
        while (m_i < m_s.size()) {
            if (IsName(At(0))) {
                out += m_s[m_i++];
            } else if (ValidEscape(0)) {
                ++m_i;
                ConsumeEscape(out);
            } else {
                break;
            }
        }
        return out;
    }

    // The caller has checked StartsNumber, so there is at least one digit to read.
    Token ConsumeNumeric() {
        const std::size_t start = m_i;
        if (At(0) == '+' || At(0) == '-') ++m_i;
        while (IsDigit(At(0))) ++m_i;
        // In "1.a" the dot is not followed by a digit and stays unread, to become a token of its
        // own.
        if (At(0) == '.' && IsDigit(At(1))) {
            m_i += 1;
            while (IsDigit(At(0))) ++m_i;
        }
        // The exponent needs a digit, directly or after a sign. So "1e3" is the number 1000, while
        // in "1em" the "e" is left for the unit. This test has to precede the one for a unit,
        // which would take the "e" of "1e3" as a name.
        if ((At(0) == 'e' || At(0) == 'E') && (IsDigit(At(1)) || ((At(1) == '+' || At(1) == '-') && IsDigit(At(2))))) {
            m_i += IsDigit(At(1)) ? 1 : 2;
            while (IsDigit(At(0))) ++m_i;
        }
        // The digits are kept as written next to the parsed value, so Serialize gives "0.50" back
        // unchanged.
        Token token{TokenType::Number, {}, 0, m_s.substr(start, m_i - start)};
        token.number = std::strtod(token.digits.c_str(), nullptr);
        if (StartsName(0)) {
            token.type = TokenType::Dimension;
            token.value = ConsumeName();
        } else if (At(0) == '%') {
            ++m_i;
            token.type = TokenType::Percentage;
        }
        return token;
    }

    // The opening quote is already consumed. Input that ends before the closing quote still gives
    // a String with what was read.
    Token ConsumeString(char quote) {
        Token token{TokenType::String, {}, 0, {}};
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            if (c == quote) {
                ++m_i;
                return token;
            }
            if (c == '\n') {
                token.type = TokenType::BadString;  // the line end is not consumed
                return token;
            }
            if (c == '\\') {
                ++m_i;
                if (m_i >= m_s.size()) break;
                // A backslash before a line end continues the string on the next line and adds
                // nothing to its value.
                if (m_s[m_i] == '\n') {
                    ++m_i;
                    continue;
                }
                ConsumeEscape(token.value);
                continue;
            }
            token.value += c;
            ++m_i;
        }
        return token;
    }

    // Skips to just after the closing parenthesis, so that reading resumes behind the broken
    // address. Escapes are consumed whole, or the ")" in "\)" would end the skip too early.
    void ConsumeBadUrlRest() {
        while (m_i < m_s.size()) {
            if (At(0) == ')') {
                ++m_i;
                return;
            }
            if (ValidEscape(0)) {
                ++m_i;
                std::string ignored;
                ConsumeEscape(ignored);
            } else {
                ++m_i;
            }
        }
    }

    // After "url(" and any white space, when what follows is not a quoted string.
    Token ConsumeUrl() {
        Token token{TokenType::Url, {}, 0, {}};
        while (m_i < m_s.size()) {
            const unsigned char c = At(0);
            if (c == ')') {
                ++m_i;
                return token;
            }
            if (IsSpace(c)) {
                while (IsSpace(At(0))) ++m_i;
                // White space may only trail the address: "url(a )" goes back to the loop and ends
                // there, while "url(a b)" becomes a BadUrl.
                if (At(0) == ')' || m_i >= m_s.size()) continue;
                ConsumeBadUrlRest();
                return {TokenType::BadUrl, {}, 0, {}};
            }
            if (c == '"' || c == '\'' || c == '(' || NonPrintable(c)) {
                ConsumeBadUrlRest();
                return {TokenType::BadUrl, {}, 0, {}};
            }
            if (c == '\\') {
                if (!ValidEscape(0)) {
                    ConsumeBadUrlRest();
                    return {TokenType::BadUrl, {}, 0, {}};
                }
                ++m_i;
                ConsumeEscape(token.value);
                continue;
            }
            token.value += static_cast<char>(c);
            ++m_i;
        }
        return token;
    }

    Token ConsumeIdentLike() {
        std::string name = ConsumeName();
        if (At(0) != '(') return {TokenType::Ident, std::move(name), 0, {}};
        ++m_i;
        std::string lower = name;
        // Only the copy used for the comparison is lower-cased; a Function token keeps its name as
        // written.
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower == "url") {
            while (IsSpace(At(0)) && IsSpace(At(1))) ++m_i;
            // The loop above leaves one white space character unread, and this looks past it for a
            // quote. With a quote, as in url( "a"), the result is a Function token and the space
            // becomes its own token; without one, the address is read as a Url.
            const std::size_t look = IsSpace(At(0)) ? 1 : 0;
            if (At(look) != '"' && At(look) != '\'') {
                while (IsSpace(At(0))) ++m_i;
                return ConsumeUrl();
            }
        }
        return {TokenType::Function, std::move(name), 0, {}};
    }

    // Called with at least one byte left, and every path consumes at least one, which is what lets
    // Run end. Branches that find no longer token fall through to the Delim at the bottom.
    Token Next() {
        const unsigned char c = At(0);
        if (IsSpace(c)) {
            while (IsSpace(At(0))) ++m_i;
            return {TokenType::Whitespace, " ", 0, {}};
        }
        if (c == '"' || c == '\'') {
            ++m_i;
            return ConsumeString(static_cast<char>(c));
        }
        if (c == '#') {
            if (IsName(At(1)) || ValidEscape(1)) {
                ++m_i;
                return {TokenType::Hash, ConsumeName(), 0, {}};
            }
        } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':' ||
                   c == ';') {
            ++m_i;
            switch (c) {
            case '(': return {TokenType::OpenParen, "(", 0, {}};
            case ')': return {TokenType::CloseParen, ")", 0, {}};
            case '[': return {TokenType::OpenSquare, "[", 0, {}};
            case ']': return {TokenType::CloseSquare, "]", 0, {}};
            case '{': return {TokenType::OpenCurly, "{", 0, {}};
            case '}': return {TokenType::CloseCurly, "}", 0, {}};
            case ',': return {TokenType::Comma, ",", 0, {}};
            case ':': return {TokenType::Colon, ":", 0, {}};
            default: return {TokenType::Semicolon, ";", 0, {}};
            }
        } else if (c == '+' || c == '.' || IsDigit(c)) {
            if (StartsNumber(0)) return ConsumeNumeric();
        } else if (c == '-') {
            if (StartsNumber(0)) return ConsumeNumeric();
            // Must be tested before StartsName, because two dashes also start a name and "-->"
            // would be read as an identifier "--" and a ">".
            if (At(1) == '-' && At(2) == '>') {
                m_i += 3;
                return {TokenType::Cdc, "-->", 0, {}};
            }
            if (StartsName(0)) return ConsumeIdentLike();
        } else if (c == '<') {
            if (m_s.compare(m_i, 4, "<!--") == 0) {
                m_i += 4;
                return {TokenType::Cdo, "<!--", 0, {}};
            }
        } else if (c == '@') {
            if (StartsName(1)) {
                ++m_i;
                return {TokenType::AtKeyword, ConsumeName(), 0, {}};
            }
        } else if (c == '\\') {
            if (ValidEscape(0)) return ConsumeIdentLike();
        } else if (IsNameStart(c)) {
            return ConsumeIdentLike();
        }
        ++m_i;
        // Bytes from 0x80 on were taken as name starts above, so a Delim is one ASCII character
        // and does not split a UTF-8 sequence.
        return {TokenType::Delim, std::string(1, static_cast<char>(c)), 0, {}};
    }

    std::string m_s;
    std::size_t m_i = 0;
};

// Line ends as one "\n", and U+0000 as U+FFFD, as a browser does before it reads tokens.
std::string Preprocessed(std::string_view text) {
    // Done first, so that the later steps and the name rules see valid UTF-8.
    const std::string valid = ToValidUtf8ReadingWindows1252(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        if (c == '\r') {
            out += '\n';
            // Skips the second half of a "\r\n" pair, which would otherwise count as two line
            // ends.
            if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
        } else if (c == '\f') {
            out += '\n';
        } else if (c == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out += c;
        }
    }
    return out;
}

// The closing space ends the escape. Without it, "/" before "a" would be written "\2fa" and read
// as one character; with it the text is "\2f a".
void AppendHexEscape(std::string& out, unsigned char c) {
    static const char hex[] = "0123456789abcdef";
    out += '\\';
    if (c >= 16) out += hex[c >> 4];
    out += hex[c & 15];
    out += ' ';
}

// A name with every character escaped that could not stand in it as written.
std::string EscapedName(std::string_view name, bool mayStartWithDigit) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A name that began with a digit would be read as a number, so "1a" becomes "\31 a". After
        // a leading dash the same holds for the second character, as "-1" is a number too.
        const bool digitFirst = !mayStartWithDigit && IsDigit(c) && (i == 0 || (i == 1 && name[0] == '-'));
        // A dash alone does not start a name and would come back as a Delim.
        const bool lonelyDash = !mayStartWithDigit && c == '-' && i == 0 && name.size() == 1;
        if (IsName(c) && !digitFirst && !lonelyDash)
            out += static_cast<char>(c);
        else
            AppendHexEscape(out, c);
    }
    return out;
}

// Besides the quote and the backslash, "<", ">", "&" and "/" are escaped, so a value containing
// "</style>" does not put that tag into the output. Bytes from 0x80 on are written as they are.
std::string EscapedString(std::string_view value) {
    std::string out = "\"";
    for (const char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Every control character escaped: a form feed or carriage return would read as a line end.
        if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '/' || c < 0x20 || c == 0x7F)
            AppendHexEscape(out, c);
        else
            out += ch;
    }
    return out + "\"";
}

}  // namespace

std::vector<Token> Tokenize(std::string_view text) { return Tokenizer(Preprocessed(text)).Run(); }

std::string Serialize(const Token& token) {
    switch (token.type) {
    case TokenType::Ident: return EscapedName(token.value, false);
    case TokenType::Function: return EscapedName(token.value, false) + "(";
    case TokenType::AtKeyword: return "@" + EscapedName(token.value, false);
    case TokenType::Hash: return "#" + EscapedName(token.value, true);
    case TokenType::String: return EscapedString(token.value);
    case TokenType::BadString: return "\"\"";
    // The address is written in quotes, so reading the output again gives a Function, a String and
    // a CloseParen in place of one Url token.
    case TokenType::Url: return "url(" + EscapedString(token.value) + ")";
    case TokenType::BadUrl: return "url(\"\")";
    case TokenType::Delim:
        // A backslash or "<" on its own could start something else once written back.
        if (token.value == "\\" || token.value == "<") return " ";
        return token.value;
    case TokenType::Number: return token.digits;
    case TokenType::Percentage: return token.digits + "%";
    case TokenType::Dimension: {
        // A unit such as "e3" or "e-3" would read as the number's exponent.
        std::string unit = EscapedName(token.value, false);
        // The digits "1" with the unit "e3", as read from "1\65 3", would come out as "1e3", which
        // is 1000. Writing the first letter as its code, 65 for "e" and 45 for "E", keeps the unit
        // apart.
        const bool exponent = unit.size() >= 2 && (unit[0] == 'e' || unit[0] == 'E') &&
                              (IsDigit(static_cast<unsigned char>(unit[1])) ||
                               (unit[1] == '-' && unit.size() >= 3 && IsDigit(static_cast<unsigned char>(unit[2]))));
        if (exponent) unit = (unit[0] == 'e' ? "\\65 " : "\\45 ") + unit.substr(1);
        return token.digits + unit;
    }
    case TokenType::Whitespace: return " ";
    case TokenType::Cdo:
    case TokenType::Cdc: return " ";
    default: return token.value;
    }
}

// Works on the text written so far, not on token types: only the last byte of the output and the
// first of the next piece decide whether a space is needed.
std::string Serialize(const std::vector<Token>& tokens) {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        // White space around a dropped comment is one space.
        if (token.type == TokenType::Whitespace && i > 0 && tokens[i - 1].type == TokenType::Whitespace) continue;
        const std::string text = Serialize(token);
        if (text.empty()) continue;
        if (!out.empty()) {
            const unsigned char last = static_cast<unsigned char>(out.back());
            const unsigned char first = static_cast<unsigned char>(text.front());
            const bool runTogether =
                (IsName(last) && (IsName(first) || first == '%' || first == '(' || first == '\\')) ||
                (last == '/' && first == '*') || (last == '-' && (first == '-' || first == '>')) ||
                (last == '.' && IsDigit(first)) || ((last == '#' || last == '@') && (IsName(first) || first == '\\'));
            if (runTogether) out += ' ';
        }
        out += text;
    }
    return out;
}

}  // namespace mobi2html::css
