// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/SafeStyle.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "stdutil/Lower.h"
#include "tools/mobi2html/CssSyntax.h"

namespace mobi2html {

namespace {

using css::Token;
using css::TokenType;
using Tokens = std::vector<Token>;

// What a property's value may hold.
enum class Kind {
    Keyword,     // only names from the property's list
    Length,      // lengths within the property's bounds, and names from its list
    FontSize,    // a length no smaller than small print and no larger than a display heading
    Color,       // a colour that can be seen
    Border,      // widths, styles and colours
    FontFamily,  // names and quoted names
    LineHeight,  // a number or length of at least four fifths of a line
};

// One entry of the list of allowed properties. The bounds count for Length, FontSize and
// LineHeight; TokenAllowed holds border widths to fixed limits of its own. Words must be lower
// case, since tokens are lowered before they are looked up.
struct Rule {
    Kind kind;
    double minEm = 0, maxEm = 0;  // bounds of lengths, in em (a percentage counts as its hundredth)
    std::set<std::string, std::less<>> words;
};

const std::set<std::string, std::less<>> kBreaks = {"auto",   "always",     "avoid",        "left",    "right",  "page",
                                                    "column", "avoid-page", "avoid-column", "inherit", "initial"};
const std::set<std::string, std::less<>> kWide = {"auto", "inherit", "initial", "0"};
const std::set<std::string, std::less<>> kBorderWords = {
    "none",  "hidden", "dotted", "dashed",  "solid",   "double",       "groove", "ridge", "inset", "outset",
    "thin",  "medium", "thick",  "inherit", "initial", "currentcolor", "black",  "gray",  "grey",  "silver",
    "white", "red",    "maroon", "green",   "navy",    "blue",         "purple", "teal",  "olive", "darkgray"};

const std::map<std::string, Rule, std::less<>>& Rules() {
    // Built once, on the first call, and shared by later ones. The map is an allow list: SafeValue
    // drops a declaration whose property has no entry here, so a new property needs an entry
    // before it can reach the page.
    static const std::map<std::string, Rule, std::less<>> rules = [] {
        std::map<std::string, Rule, std::less<>> r;
        // Margins may pull text back by up to 3 em, so -40px (-2.5 em) stays and -64px (-4 em)
        // drops the declaration. Padding has no negative values in CSS, hence its lower bound of
        // 0.
        const Rule margin{Kind::Length, -3, 20, kWide};
        const Rule padding{Kind::Length, 0, 20, kWide};
        // The empty side stands for the shorthand. Its values are checked one by one against the
        // same bounds, as in "margin: 0 2em".
        for (const char* side : {"", "-top", "-right", "-bottom", "-left"}) {
            r[std::string("margin") + side] = margin;
            r[std::string("padding") + side] = padding;
            r[std::string("border") + side] = {Kind::Border, 0, 1, {}};
        }
        for (const char* part : {"-width", "-style", "-color"})
            r[std::string("border") + part] = {Kind::Border, 0, 1, {}};
        r["text-indent"] = {Kind::Length, -10, 10, {"inherit", "initial"}};
        r["letter-spacing"] = {Kind::Length, -0.2, 1, {"normal", "inherit", "initial"}};
        r["word-spacing"] = {Kind::Length, -0.2, 2, {"normal", "inherit", "initial"}};
        r["vertical-align"] = {
            Kind::Length,
            -1,
            1,
            {"baseline", "sub", "super", "top", "text-top", "middle", "bottom", "text-bottom", "inherit", "initial"}};
        // With 16px to the em, 8px is the smallest size kept and 64px the largest. The lower bound
        // also refuses a size of 0, which would hide text.
        r["font-size"] = {Kind::FontSize,
                          0.5,
                          4,
                          {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "smaller",
                           "larger", "inherit", "initial"}};
        r["line-height"] = {Kind::LineHeight, 0.8, 4, {"normal", "inherit", "initial"}};
        r["color"] = {Kind::Color, 0, 0, {}};
        // Only a background may be transparent; as a text colour it would make the letters vanish.
        r["background-color"] = {Kind::Color, 0, 0, {"transparent"}};
        r["font-family"] = {Kind::FontFamily, 0, 0, {}};
        r["font-style"] = {Kind::Keyword, 0, 0, {"normal", "italic", "oblique", "inherit", "initial"}};
        // Numeric weights arrive as Number tokens, and TokenAllowed compares their digits with
        // these strings, so 700 passes and 650 does not.
        r["font-weight"] = {Kind::Keyword,
                            0,
                            0,
                            {"normal", "bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700",
                             "800", "900", "inherit", "initial"}};
        r["font-variant"] = {Kind::Keyword, 0, 0, {"normal", "small-caps", "all-small-caps", "inherit", "initial"}};
        r["font-variant-caps"] = {Kind::Keyword,
                                  0,
                                  0,
                                  {"normal", "small-caps", "all-small-caps", "petite-caps", "all-petite-caps",
                                   "unicase", "titling-caps", "inherit", "initial"}};
        r["text-align"] = {
            Kind::Keyword, 0, 0, {"left", "right", "center", "justify", "start", "end", "inherit", "initial"}};
        r["text-decoration"] = {
            Kind::Keyword, 0, 0, {"none", "underline", "overline", "line-through", "inherit", "initial"}};
        r["text-transform"] = {
            Kind::Keyword, 0, 0, {"none", "uppercase", "lowercase", "capitalize", "inherit", "initial"}};
        r["white-space"] = {Kind::Keyword, 0, 0, {"normal", "pre", "pre-wrap", "pre-line", "inherit", "initial"}};
        // "none" is left out on purpose of the list's rule: a sheet that sets it loses the
        // declaration and the text stays visible.
        r["display"] = {Kind::Keyword, 0, 0, {"block", "inline", "inline-block", "list-item", "inherit", "initial"}};
        r["list-style-type"] = {
            Kind::Keyword,
            0,
            0,
            {"none", "disc", "circle", "square", "decimal", "decimal-leading-zero", "lower-roman", "upper-roman",
             "lower-alpha", "upper-alpha", "lower-latin", "upper-latin", "lower-greek", "inherit", "initial"}};
        r["list-style-position"] = {Kind::Keyword, 0, 0, {"inside", "outside", "inherit", "initial"}};
        r["direction"] = {Kind::Keyword, 0, 0, {"ltr", "rtl", "inherit", "initial"}};
        r["unicode-bidi"] = {
            Kind::Keyword, 0, 0, {"normal", "embed", "bidi-override", "isolate", "inherit", "initial"}};
        r["hyphens"] = {Kind::Keyword, 0, 0, {"none", "manual", "auto", "inherit", "initial"}};
        r["border-collapse"] = {Kind::Keyword, 0, 0, {"collapse", "separate", "inherit", "initial"}};
        r["caption-side"] = {Kind::Keyword, 0, 0, {"top", "bottom", "inherit", "initial"}};
        r["empty-cells"] = {Kind::Keyword, 0, 0, {"show", "hide", "inherit", "initial"}};
        r["clear"] = {Kind::Keyword, 0, 0, {"none", "left", "right", "both", "inherit", "initial"}};
        for (const char* name : {"page-break-before", "page-break-after", "page-break-inside", "break-before",
                                 "break-after", "break-inside"})
            r[name] = {Kind::Keyword, 0, 0, kBreaks};
        return r;
    }();
    return rules;
}

// A length in em, or false when it has a unit the page does not know.
bool InEm(const Token& token, double& em) {
    if (token.type == TokenType::Number) {
        // Example: a bare 8 becomes 0.5 em.
        em = token.number / 16.0;  // a bare number counts as pixels; zero is zero in any unit
        return true;
    }
    if (token.type == TokenType::Percentage) {
        em = token.number / 100.0;
        return true;
    }
    if (token.type != TokenType::Dimension) return false;
    // Absolute units are turned into ems of 12pt, or 16px, which is the page's body size. An inch
    // is 72pt and so 6 em; 2cm comes to about 4.7 em.
    static const std::map<std::string, double, std::less<>> perEm = {
        {"em", 1},        {"rem", 1},  {"ex", 0.5}, {"ch", 0.5},        {"px", 1 / 16.0},
        {"pt", 1 / 12.0}, {"pc", 1.0}, {"in", 6.0}, {"cm", 6.0 / 2.54}, {"mm", 0.6 / 2.54}};
    const auto it = perEm.find(Lower(token.value));
    // Units outside the table, such as vw, depend on the size of the window and cannot be held
    // against bounds in em.
    if (it == perEm.end()) return false;
    em = token.number * it->second;
    return true;
}

// Tests the shape of the word, not a list of colours: any 1 to 24 letters from a to z pass, which
// also lets "inherit" through. The caller must lower the word first. CSS's longest colour name,
// lightgoldenrodyellow, has 20 letters.
bool IsColorName(const std::string& word) {
    if (word.empty() || word.size() > 24) return false;
    for (const char c : word)
        if (c < 'a' || c > 'z') return false;
    return word != "transparent";
}

// Whether one value token is allowed for the property; functions are looked at by the caller.
bool TokenAllowed(const Rule& rule, const Token& token) {
    // Stays empty for every token that is not a name, so the cases below use word.empty() to tell
    // names from numbers.
    const std::string word = token.type == TokenType::Ident ? Lower(token.value) : std::string();
    switch (rule.kind) {
    case Kind::Keyword:
        if (token.type == TokenType::Number) return rule.words.count(token.digits) != 0;
        return !word.empty() && rule.words.count(word) != 0;
    case Kind::Length:
    case Kind::FontSize:
    case Kind::LineHeight: {
        if (!word.empty()) return rule.words.count(word) != 0;
        double em = 0;
        // A bare number here is already a multiple of the font size: 1.5 means 1.5 lines, whereas
        // InEm would read it as pixels and get about 0.09.
        if (rule.kind == Kind::LineHeight && token.type == TokenType::Number)
            em = token.number;
        else if (!InEm(token, em))
            return false;
        // Zero is settled here for plain lengths only. A font size or line height of 0 goes on to
        // the range check and fails its lower bound.
        if (rule.kind == Kind::Length && em == 0) return true;
        // Both bounds are inclusive. A number too large for a double is refused as not finite.
        return std::isfinite(em) && em >= rule.minEm && em <= rule.maxEm;
    }
    case Kind::Color:
        // Three or six digits are opaque colours. The forms with four or eight digits carry an
        // alpha, so #0000 is refused.
        if (token.type == TokenType::Hash) return token.value.size() == 3 || token.value.size() == 6;
        return !word.empty() && (rule.words.count(word) != 0 || IsColorName(word));
    case Kind::Border: {
        if (token.type == TokenType::Hash) return token.value.size() == 3 || token.value.size() == 6;
        if (!word.empty()) return kBorderWords.count(word) != 0 || IsColorName(word);
        double em = 0;
        // A border may be up to 1 em wide: 2px is 0.125 em and passes, 20px is 1.25 em and does
        // not.
        return InEm(token, em) && em >= 0 && em <= 1;
    }
    case Kind::FontFamily:
        // Commas are let through for this kind alone, because a font list needs them; in other
        // properties a comma outside a colour function drops the declaration.
        return token.type == TokenType::Ident || token.type == TokenType::String || token.type == TokenType::Comma;
    }
    return false;
}

// Picks the properties that go into the sheet the renderer draws. Sizes, margins, indents and font
// families are not among them and survive only with the wider reach. SafeValue asks for an entry
// in Rules() first, so a name added here needs one there too. The name must be lower case.
bool ForRenderer(std::string_view property) {
    static const std::set<std::string, std::less<>> properties = {
        "text-align",      "font-style",        "font-weight",      "color",        "background-color",
        "text-decoration", "page-break-before", "page-break-after", "break-before", "break-after"};
    return properties.count(property) != 0;
}

// The value's tokens as the page keeps them, or false when the declaration is dropped.
bool SafeValue(const std::string& property, Tokens value, StyleReach reach, std::string& out) {
    // The lookup is by exact, lower-case name; SafeBlock lowers it before calling.
    const auto rule = Rules().find(property);
    if (rule == Rules().end() || (reach == StyleReach::Renderer && !ForRenderer(property))) return false;
    // "!important" is the book's, not the page's: the page's own rules must be able to win.
    while (!value.empty() && value.back().type == TokenType::Whitespace) value.pop_back();
    if (value.size() >= 2 && value.back().type == TokenType::Ident && Lower(value.back().value) == "important") {
        // Walks back over white space to the "!", since CSS allows "red ! important". Cutting
        // there leaves "red ", and the trimming below removes the space.
        std::size_t bang = value.size() - 2;
        while (bang > 0 && value[bang].type == TokenType::Whitespace) --bang;
        if (value[bang].type == TokenType::Delim && value[bang].value == "!") value.resize(bang);
    }
    while (!value.empty() && value.front().type == TokenType::Whitespace) value.erase(value.begin());
    while (!value.empty() && value.back().type == TokenType::Whitespace) value.pop_back();
    // The limit counts tokens, white space included: "0 2em" is three. An empty value drops the
    // declaration.
    if (value.empty() || value.size() > 64) return false;
    // One refused token drops the whole declaration, not just that token: "margin: 0 50em" leaves
    // nothing, because half a value would mean something else.
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Token& token = value[i];
        if (token.type == TokenType::Whitespace) continue;
        if (token.type == TokenType::Function) {
            // rgb() and hsl() colours, with numbers only; a colour with an alpha could hide text.
            const std::string name = Lower(token.value);
            const Kind kind = rule->second.kind;
            // Any other function, such as url(), calc() or rgba(), ends the declaration here, and
            // so does a colour function in a property that takes no colour.
            if ((name != "rgb" && name != "hsl") || (kind != Kind::Color && kind != Kind::Border)) return false;
            std::size_t close = i + 1;
            int numbers = 0;
            for (; close < value.size() && value[close].type != TokenType::CloseParen; ++close) {
                const TokenType t = value[close].type;
                if (t == TokenType::Number || t == TokenType::Percentage)
                    ++numbers;
                else if (t != TokenType::Comma && t != TokenType::Whitespace)
                    return false;
            }
            // Exactly three numbers and a closing bracket are required. rgb(1,2,3,4) fails on the
            // count, and rgb(0 0 0 / 50%) has already failed on its slash.
            if (close == value.size() || numbers != 3) return false;
            // Goes on after the closing bracket, which TokenAllowed would refuse if it were
            // checked as a token of its own.
            i = close;
            continue;
        }
        if (!TokenAllowed(rule->second, token)) return false;
    }
    // `out` is written only on success, so a refused declaration leaves the caller's string as it
    // was.
    out = property + ":" + css::Serialize(value);
    return true;
}

// Declarations of a block (the tokens between its braces), each "name:value", joined by ";".
std::string SafeBlock(const Tokens& tokens, std::size_t begin, std::size_t end, StyleReach reach) {
    std::string out;
    std::size_t i = begin;
    while (i < end) {
        // Finds the end of this declaration: the next ";" outside any brackets. In
        // "x:f(a;b);color:red" the first ";" lies at depth 1 and does not split. A closing bracket
        // without a partner is ignored, since a negative depth would hide every later ";".
        std::size_t stop = i;
        int depth = 0;
        for (; stop < end; ++stop) {
            const TokenType t = tokens[stop].type;
            if (t == TokenType::OpenCurly || t == TokenType::OpenParen || t == TokenType::OpenSquare ||
                t == TokenType::Function)
                ++depth;
            else if ((t == TokenType::CloseCurly || t == TokenType::CloseParen || t == TokenType::CloseSquare) &&
                     depth > 0)
                --depth;
            else if (t == TokenType::Semicolon && depth == 0)
                break;
        }
        std::size_t k = i;
        while (k < stop && tokens[k].type == TokenType::Whitespace) ++k;
        // A piece that does not begin with a name and a colon is skipped up to its ";", so a
        // broken declaration costs only itself and the next is read normally.
        if (k < stop && tokens[k].type == TokenType::Ident) {
            const std::string property = Lower(tokens[k].value);
            ++k;
            while (k < stop && tokens[k].type == TokenType::Whitespace) ++k;
            if (k < stop && tokens[k].type == TokenType::Colon) {
                std::string declaration;
                // SafeValue gets its own copy of the tokens after the colon, because it trims them
                // while the block is still being read.
                if (SafeValue(property,
                              Tokens(tokens.begin() + static_cast<std::ptrdiff_t>(k + 1),
                                     tokens.begin() + static_cast<std::ptrdiff_t>(stop)),
                              reach, declaration)) {
                    if (!out.empty()) out += ';';
                    out += declaration;
                }
            }
        }
        // For the last declaration `stop` equals `end`, and this steps beyond it, which ends the
        // loop.
        i = stop + 1;
    }
    return out;
}

// Whether a rule's selector is made of names, classes, ids, attributes, combinators and the
// plain pseudo-classes only, its brackets balanced (so that a browser reading the page's
// sheet sees each rule where this one wrote it).
bool SafeSelector(const Tokens& tokens, std::size_t begin, std::size_t end) {
    // A first pass matches the brackets by kind, so "a[b)" is refused as well as "a[b". A Function
    // token counts as an opening "(" because it includes its bracket.
    std::string open;  // the brackets not yet closed, innermost last
    for (std::size_t i = begin; i < end; ++i) {
        const TokenType t = tokens[i].type;
        if (t == TokenType::Function || t == TokenType::OpenParen) open += '(';
        if (t == TokenType::OpenSquare) open += '[';
        if (t == TokenType::CloseParen || t == TokenType::CloseSquare) {
            if (open.empty() || open.back() != (t == TokenType::CloseParen ? '(' : '[')) return false;
            open.pop_back();
        }
    }
    if (!open.empty()) return false;
    // The only functions a selector may use. Pseudo-classes without brackets, such as
    // :first-child, do not come here; they pass as a colon and a name.
    static const std::set<std::string, std::less<>> functions = {
        "not", "nth-child", "nth-of-type", "nth-last-child", "nth-last-of-type", "lang"};
    // Turns true once the selector names something. An empty prelude or one made only of
    // punctuation is refused in the end.
    bool any = false;
    for (std::size_t i = begin; i < end; ++i) {
        const Token& t = tokens[i];
        switch (t.type) {
        case TokenType::Ident:
        case TokenType::Hash:
        case TokenType::String:
        case TokenType::Number:
        case TokenType::Dimension: any = true; break;
        case TokenType::Whitespace:
        case TokenType::Colon:
        case TokenType::Comma:
        case TokenType::OpenSquare:
        case TokenType::CloseSquare:
        case TokenType::CloseParen: break;
        case TokenType::Function:
            if (functions.count(Lower(t.value)) == 0) return false;
            break;
        case TokenType::Delim:
            // The character must be one of these; a result other than 0 covers both a different
            // character and an empty value.
            if (t.value.find_first_of(".*>+~=|^$") != 0) return false;
            // "*" selects elements by itself, while "." or ">" needs a name beside it to count.
            any = any || t.value == "*";
            break;
        // Whatever is not listed above, such as a ";" or an at-keyword inside the prelude, refuses
        // the whole rule.
        default: return false;
        }
    }
    return any;
}

// Whether the rules inside "@media PRELUDE { ... }" reach the page: a list of media types
// from all, screen and print, without "not" or conditions the page cannot weigh.
bool MediaForPage(const Tokens& tokens, std::size_t begin, std::size_t end) {
    bool any = false;
    for (std::size_t i = begin; i < end; ++i) {
        const Token& t = tokens[i];
        if (t.type == TokenType::Whitespace || t.type == TokenType::Comma) continue;
        // A condition such as (min-width: 600px) opens with a bracket, not a name, and rules out
        // the whole block.
        if (t.type != TokenType::Ident) return false;
        const std::string word = Lower(t.value);
        if (word != "all" && word != "screen" && word != "print" && word != "only") return false;
        // "only" is no media type, so by itself it does not let the block in; "only screen" does.
        // An empty prelude is refused too.
        any = any || word != "only";
    }
    return any;
}

// Index just past the block that opens at `open` (a "{"), or `end` when it never closes.
std::size_t PastBlock(const Tokens& tokens, std::size_t open, std::size_t end) {
    // The token at `open` raises the depth to 1, so 0 is reached again only at its own partner,
    // whatever blocks lie between.
    int depth = 0;
    for (std::size_t i = open; i < end; ++i) {
        if (tokens[i].type == TokenType::OpenCurly)
            ++depth;
        else if (tokens[i].type == TokenType::CloseCurly && --depth == 0)
            return i + 1;
    }
    return end;
}

// Reads the rules between `begin` and `end` in order and appends to `out` those that keep a
// selector and at least one declaration. It calls itself for the contents of an accepted @media
// block; `nesting` limits that to one level, so input with deeply nested blocks cannot deepen the
// recursion.
void SafeRules(const Tokens& tokens, std::size_t begin, std::size_t end, int nesting, StyleReach reach,
               std::string& out) {
    std::size_t i = begin;
    while (i < end) {
        const TokenType type = tokens[i].type;
        // Leftovers between rules. A stray "}" or ";" must be stepped over here, or it would
        // become part of the next rule's prelude and get that rule refused.
        if (type == TokenType::Whitespace || type == TokenType::Cdo || type == TokenType::Cdc ||
            type == TokenType::CloseCurly || type == TokenType::Semicolon) {
            ++i;
            continue;
        }
        // The prelude runs to the rule's block, or to a ";" for a statement at-rule.
        std::size_t open = i;
        int depth = 0;
        while (open < end) {
            const TokenType t = tokens[open].type;
            if (t == TokenType::OpenCurly) break;
            if (t == TokenType::OpenParen || t == TokenType::OpenSquare || t == TokenType::Function) ++depth;
            if ((t == TokenType::CloseParen || t == TokenType::CloseSquare) && depth > 0) --depth;
            // Only an at-rule can end at a ";". For an ordinary rule the ";" stays in the prelude,
            // so "a; b { }" is read as one rule and SafeSelector refuses it.
            if (t == TokenType::Semicolon && depth == 0 && type == TokenType::AtKeyword) break;
            ++open;
        }
        if (open == end || tokens[open].type != TokenType::OpenCurly) {
            // Also reached when the tokens run out before any "{": the remainder is dropped and
            // the loop ends.
            i = open + 1;  // @import, @charset, @namespace and other statements: dropped
            continue;
        }
        const std::size_t past = PastBlock(tokens, open, end);
        // `close` leaves the closing "}" out of the contents. A block cut off by the end of the
        // sheet may have none to leave out, and its contents then run to `past`.
        const std::size_t close =
            past > open && past <= end && tokens[past - 1].type == TokenType::CloseCurly ? past - 1 : past;
        if (type == TokenType::AtKeyword) {
            // The rules inside are written without the @media around them, so they apply to the
            // page directly. Other at-rules with a block, such as @font-face, and an @media inside
            // another are dropped whole.
            if (Lower(tokens[i].value) == "media" && nesting == 0 && MediaForPage(tokens, i + 1, open))
                SafeRules(tokens, open + 1, close, nesting + 1, reach, out);
        } else if (SafeSelector(tokens, i, open)) {
            // A rule whose declarations were all refused writes nothing: "p { position:fixed }"
            // disappears, while "p { color:red; position:fixed }" becomes "p { color:red }".
            const std::string declarations = SafeBlock(tokens, open + 1, close, reach);
            if (!declarations.empty()) {
                // White space before the "{" is cut off, since the line below writes its own.
                std::size_t last = open;
                while (last > i && tokens[last - 1].type == TokenType::Whitespace) --last;
                out += css::Serialize(Tokens(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                             tokens.begin() + static_cast<std::ptrdiff_t>(last)));
                out += " { " + declarations + " }\n";
            }
        }
        // Continues after the block whether its rule was kept or dropped, so nothing inside a
        // refused block is read as a rule of its own.
        i = past;
    }
}

}  // namespace

// The text returned is put together from accepted tokens rather than cut out of the input. It is
// empty when no rule survives, which AssemblePage uses to leave out the drawn sheet.
std::string SafeStyleSheet(std::string_view css, StyleReach reach) {
    const Tokens tokens = css::Tokenize(css);
    std::string out;
    SafeRules(tokens, 0, tokens.size(), 0, reach, out);
    return out;
}

// For declarations without a selector or braces, as in a style attribute: the whole input is
// treated as the inside of one block. "color:red; position:fixed" gives "color:red", and an empty
// result means nothing was kept.
std::string SafeDeclarations(std::string_view declarations, StyleReach reach) {
    const Tokens tokens = css::Tokenize(declarations);
    return SafeBlock(tokens, 0, tokens.size(), reach);
}

// Splits the list at white space and keeps names made only of ASCII letters, digits, "-" and "_",
// joined by single spaces. A name with any other character is dropped whole, not trimmed, since a
// shortened name could match a different rule: "note a.b Big_1" gives "note Big_1". Case, order
// and repeats stay as they are.
std::string SafeClassNames(std::string_view classes) {
    std::string out;
    std::size_t pos = 0;
    while (pos < classes.size()) {
        while (pos < classes.size() && (classes[pos] == ' ' || classes[pos] == '\t' || classes[pos] == '\n' ||
                                        classes[pos] == '\r' || classes[pos] == '\f'))
            ++pos;
        std::size_t end = pos;
        bool plain = true;
        while (end < classes.size() && classes[end] != ' ' && classes[end] != '\t' && classes[end] != '\n' &&
               classes[end] != '\r' && classes[end] != '\f') {
            const unsigned char c = static_cast<unsigned char>(classes[end]);
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                              c == '_');
            ++end;
        }
        // After trailing white space `end` equals `pos`, and there is no name to add.
        if (end > pos && plain) {
            if (!out.empty()) out += ' ';
            out.append(classes.substr(pos, end - pos));
        }
        pos = end;
    }
    return out;
}

}  // namespace mobi2html
