// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Watches a tool's console output, chunk by chunk, for one whole line. Chunks may split
// lines; only the current line is kept, and no more of it than the watched line's length.
#include <string>
#include <string_view>

class LineWatch {
public:
    explicit LineWatch(std::string_view line) : m_line(line) {}

    void Append(std::string_view chunk);
    // True once a line (ended by '\n' or '\r') was exactly the watched line.
    bool Seen() const { return m_bSeen; }
    void Clear();

private:
    std::string m_line;
    std::string m_current;
    bool m_bTooLong = false;  // the current line is already longer than the watched one
    bool m_bSeen = false;
};

// Watches a tool's console output for lines that start with a prefix, and keeps the rest of
// the last such line (no more than limit bytes of it).
class LineAfterWatch {
public:
    LineAfterWatch(std::string_view prefix, size_t limit) : m_prefix(prefix), m_limit(limit) {}

    void Append(std::string_view chunk);
    // The rest of the last whole line that started with the prefix; "" for none.
    const std::string& Rest() const { return m_rest; }
    void Clear();

private:
    std::string m_prefix;
    size_t m_limit;
    std::string m_current;
    bool m_bOther = false;  // the current line does not start with the prefix
    std::string m_rest;
};
