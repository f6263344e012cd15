// SPDX-License-Identifier: GPL-3.0-or-later
// The tokens of a page's content stream, read in place from its inflated bytes: the operands
// of each operator are kept in a fixed array and their strings in one buffer reused from
// operator to operator, so that reading allocates nothing per token. Numbers are read
// digit by digit as poppler's lexer reads them, so both give the same values to the bit.
// What this lexer does not take (dictionaries, names with escapes, nested arrays, a sign
// of '+', a number with a minus sign inside, more operands than an operator can have) ends
// the reading as unsupported rather than being guessed at.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pdf2epub {

struct ContentOperand {
    enum class Kind : unsigned char { Int, Real, Name, String, Array, Other };
    Kind kind = Kind::Other;
    double number = 0;
    // Name: bytes of the stream; String: bytes of the lexer's string buffer; Array: items.
    size_t offset = 0, length = 0;

    bool IsNumber() const { return kind == Kind::Int || kind == Kind::Real; }
};

class ContentLexer {
public:
    // Operands an operator may take before the lexer gives up.
    static constexpr int kMaxOperands = 33;

    enum class Step { Operator, End, Unsupported };

    // `breaks` are the places in `data` where one stream of the content ends and the next
    // begins (a byte that stands for the end of the stream): a token ends there, and a
    // string or comment that would go on past one is not taken.
    void Reset(std::string_view data, std::vector<size_t> breaks = {});
    // Reads the operands up to the next operator and the operator itself (its name in
    // `op`). End at the end of the data (operands left over are dropped, as poppler does).
    Step Next(std::string_view& op);

    int OperandCount() const { return m_count; }
    const ContentOperand& Operand(int i) const { return m_operands[i]; }
    std::string_view Name(const ContentOperand& o) const { return m_data.substr(o.offset, o.length); }
    std::string_view String(const ContentOperand& o) const {
        return std::string_view(m_strings).substr(o.offset, o.length);
    }
    const ContentOperand& Item(const ContentOperand& array, size_t i) const { return m_items[array.offset + i]; }

private:
    bool ReadNumber(ContentOperand& out);
    bool ReadLiteralString(ContentOperand& out);
    bool ReadHexString(ContentOperand& out);
    bool ReadName(ContentOperand& out);
    // One operand at the position, or false when it is not one this lexer takes.
    bool ReadOperand(ContentOperand& out, bool inArray);

    // Whether [from, to) holds a place where one stream ends.
    bool Crosses(size_t from, size_t to) const;

    std::string_view m_data;
    std::vector<size_t> m_breaks;
    size_t m_pos = 0;
    ContentOperand m_operands[kMaxOperands];
    int m_count = 0;
    std::string m_strings;
    std::vector<ContentOperand> m_items;
};

}  // namespace pdf2epub
