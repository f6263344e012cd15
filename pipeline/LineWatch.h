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
