// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/ContentLexer.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace pdf2epub {

namespace {

// Walks the content stream's bytes with one forward position, `m_pos`, and groups them into
// operators with their operands. Next skips spaces and comments, hands whatever is not a word to
// ReadOperand, which picks a reader by the first byte, and stops at the first word that is an
// operator. Names stay as ranges of the data, while decoded strings and array items are appended
// to two shared buffers that operands refer to by offset. Reset comes first, and an operand holds
// only until the following Next. A reader that returns false leaves `m_pos` where it stopped, and
// Next reports Unsupported.
enum CharClass : unsigned char { kRegular = 0, kSpace = 1, kDelimiter = 2 };

// Bytes not listed stay 0, which is kRegular, so those from 0x80 up count as parts of words.
constexpr auto kClasses = [] {
    struct Table {
        unsigned char of[256] = {};
    } table;
    for (unsigned char c : {'\0', '\t', '\n', '\f', '\r', ' '}) table.of[c] = kSpace;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) table.of[c] = kDelimiter;
    return table;
}();

// Where char is signed, a byte such as 0xE9 would index the table at -23 without the cast.
inline unsigned char ClassOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The data is only viewed, so its bytes must outlive the reading. `breaks` must be in ascending
// order, since Crosses searches it by halves.
void ContentLexer::Reset(std::string_view data, std::vector<size_t> breaks) {
    m_data = data;
    m_breaks = std::move(breaks);
    m_pos = 0;
    m_count = 0;
    m_strings.clear();
    m_items.clear();
}

bool ContentLexer::Crosses(size_t from, size_t to) const {
    if (m_breaks.empty()) return false;
    // Finds the first break at or after `from`. With a break at 10, [4, 10) does not cross it and
    // [4, 11) does.
    auto next = std::lower_bound(m_breaks.begin(), m_breaks.end(), from);
    return next != m_breaks.end() && *next < to;
}

// An integer part as int (larger ones are not taken), then the fraction digit by digit,
// each scaled by a tenth of the last: the values poppler's lexer makes of the same text.
bool ContentLexer::ReadNumber(ContentOperand& out) {
    const size_t end = m_data.size();
    bool negative = false;
    if (m_data[m_pos] == '-') {
        negative = true;
        ++m_pos;
    }
    int whole = 0;
    bool digits = false;
    for (; m_pos < end && IsDigit(m_data[m_pos]); ++m_pos) {
        const int d = m_data[m_pos] - '0';
        // Tests before multiplying, so `whole` cannot overflow: after 214748364 a 7 is taken
        // (2147483647) and an 8 is refused. The sign is applied later, so -2147483648 is refused
        // too.
        if (whole > (INT_MAX - d) / 10) return false;
        whole = whole * 10 + d;
        digits = true;
    }
    if (m_pos >= end || m_data[m_pos] != '.') {
        if (!digits) return false;
        out.kind = ContentOperand::Kind::Int;
        out.number = negative ? -whole : whole;
        return true;
    }
    ++m_pos;
    double value = whole, scale = 0.1;
    for (; m_pos < end && IsDigit(m_data[m_pos]); ++m_pos) {
        // Keep this order of operations: gathering the digits and dividing once by a power of ten
        // can round differently in the last bits.
        value = value + scale * (m_data[m_pos] - '0');
        scale *= 0.1;
        digits = true;
    }
    // "4." and ".5" are numbers, but a lone "." or "-." has no digit and is refused.
    if (!digits || (m_pos < end && m_data[m_pos] == '-')) return false;
    out.kind = ContentOperand::Kind::Real;
    out.number = negative ? -value : value;
    return true;
}

bool ContentLexer::ReadLiteralString(ContentOperand& out) {
    const size_t end = m_data.size();
    out.kind = ContentOperand::Kind::String;
    out.offset = m_strings.size();
    const size_t start = m_pos;
    ++m_pos;  // '('
    int depth = 1;
    while (m_pos < end) {
        char c = m_data[m_pos++];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // The outermost ')' returns before the append below, so "(a(b)c)" gives a(b)c, inner
            // parentheses included.
            if (--depth == 0) {
                out.length = m_strings.size() - out.offset;
                return !Crosses(start, m_pos);
            }
        } else if (c == '\\') {
            if (m_pos >= end) return false;
            // An escaped character skips the tests above, so "\(" and "\)" are stored without
            // changing the depth.
            c = m_data[m_pos++];
            switch (c) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            // `continue` goes on with the outer loop, past the append; CR LF counts as one end of
            // line.
            case '\r':  // a line continued: the end of line is no part of the string
                if (m_pos < end && m_data[m_pos] == '\n') ++m_pos;
                continue;
            case '\n': continue;
            default:
                if (c >= '0' && c <= '7') {
                    int value = c - '0';
                    // Up to three octal digits in all: "\101" goes 1, 8, 65 and gives 'A'. A value
                    // over 255 keeps its low eight bits, so "\400" gives 0.
                    for (int more = 0; more < 2 && m_pos < end && m_data[m_pos] >= '0' && m_data[m_pos] <= '7'; ++more)
                        value = (value << 3) + (m_data[m_pos++] - '0');
                    c = static_cast<char>(value);
                }
                break;  // any other escaped character stands for itself
            }
        }
        m_strings += c;
    }
    return false;  // not closed
}

bool ContentLexer::ReadHexString(ContentOperand& out) {
    const size_t end = m_data.size();
    out.kind = ContentOperand::Kind::String;
    out.offset = m_strings.size();
    const size_t start = m_pos;
    ++m_pos;  // '<'
    int high = -1;
    while (m_pos < end) {
        const char c = m_data[m_pos++];
        if (c == '>') {
            // "<48656>" gives the bytes 48, 65 and 60 in hex.
            if (high >= 0) m_strings += static_cast<char>(high << 4);  // an odd digit count: the last one padded
            out.length = m_strings.size() - out.offset;
            return !Crosses(start, m_pos);
        }
        // `high` is left alone, so the two digits of a byte may stand on either side of white
        // space.
        if (ClassOf(c) == kSpace) continue;
        const int v = HexValue(c);
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            m_strings += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return false;
}

bool ContentLexer::ReadName(ContentOperand& out) {
    ++m_pos;  // '/'
    out.kind = ContentOperand::Kind::Name;
    out.offset = m_pos;
    while (m_pos < m_data.size() && ClassOf(m_data[m_pos]) == kRegular) {
        if (m_data[m_pos] == '#') return false;  // escaped characters are left to poppler
        ++m_pos;
    }
    out.length = m_pos - out.offset;
    return true;
}

// The caller makes sure that `m_pos` is inside the data.
bool ContentLexer::ReadOperand(ContentOperand& out, bool inArray) {
    const char c = m_data[m_pos];
    if (IsDigit(c) || c == '-' || c == '.') return ReadNumber(out);
    switch (c) {
    case '/': return ReadName(out);
    case '(': return ReadLiteralString(out);
    case '<':
        if (m_pos + 1 < m_data.size() && m_data[m_pos + 1] == '<') return false;  // a dictionary
        return ReadHexString(out);
    case '[': {
        // An inner array would push its items among those of the outer one, whose offset and
        // length need them in one unbroken run.
        if (inArray) return false;
        ++m_pos;
        out.kind = ContentOperand::Kind::Array;
        out.offset = m_items.size();
        for (;;) {
            while (m_pos < m_data.size() && ClassOf(m_data[m_pos]) == kSpace) ++m_pos;
            if (m_pos >= m_data.size()) return false;
            if (m_data[m_pos] == ']') {
                ++m_pos;
                out.length = m_items.size() - out.offset;
                return true;
            }
            if (m_data[m_pos] == '%') return false;
            ContentOperand item;
            // Words fail here, so true, false or null inside an array ends the reading, though
            // Next takes them outside one.
            if (!ReadOperand(item, true)) return false;
            m_items.push_back(item);
        }
    }
    default: return false;
    }
}

ContentLexer::Step ContentLexer::Next(std::string_view& op) {
    m_count = 0;
    m_strings.clear();
    m_items.clear();
    const size_t end = m_data.size();
    for (;;) {
        while (m_pos < end) {
            const unsigned char kind = ClassOf(m_data[m_pos]);
            if (kind == kSpace) {
                ++m_pos;
            } else if (m_data[m_pos] == '%') {
                const size_t start = m_pos;
                while (m_pos < end && m_data[m_pos] != '\r' && m_data[m_pos] != '\n') ++m_pos;
                // The extra byte takes in the end of line itself, as a break may stand just where
                // the comment stops.
                if (Crosses(start, m_pos + 1)) return Step::Unsupported;  // a comment that goes on in the next stream
            } else {
                break;
            }
        }
        if (m_pos >= end) return Step::End;
        const char c = m_data[m_pos];
        if (ClassOf(c) == kRegular && !IsDigit(c) && c != '-' && c != '.') {
            if (c == '+') return Step::Unsupported;
            const size_t start = m_pos;
            while (m_pos < end && ClassOf(m_data[m_pos]) == kRegular) ++m_pos;
            const std::string_view word = m_data.substr(start, m_pos - start);
            if (word == "true" || word == "false" || word == "null") {
                if (m_count >= kMaxOperands) return Step::Unsupported;
                // Kept as an operand of kind Other, so that the operands after it keep their
                // index.
                m_operands[m_count++] = ContentOperand{};
                continue;
            }
            op = word;
            return Step::Operator;
        }
        if (m_count >= kMaxOperands) return Step::Unsupported;
        // The slot is filled without being cleared first: `number` may be left from an earlier
        // operator and means something only when IsNumber() holds.
        if (!ReadOperand(m_operands[m_count], false)) return Step::Unsupported;
        ++m_count;
    }
}

}  // namespace pdf2epub
