// SPDX-License-Identifier: GPL-3.0-or-later
// The bounded tail of a tool's output and the search for its last prefixed line.
#include "pipeline/ToolOutputTail.h"

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

void ToolOutputTail::Append(std::string_view chunk) {
    m_text.append(chunk);
    if (m_text.size() <= m_limit) return;
    size_t excess = m_text.size() - m_limit;
    // Looked up before the erase, while the last dropped character is still there. With a limit of
    // 5, "ab\ncdefg" drops 3 characters, the third a line end, so the kept text starts with a
    // whole line.
    m_bStartCut = !IsLineEnd(m_text[excess - 1]);
    m_text.erase(0, excess);
}

void ToolOutputTail::Clear() {
    m_text.clear();
    m_bStartCut = false;
}

std::optional<std::string> ToolOutputTail::LastLineAfter(std::span<const std::string_view> prefixes) const {
    std::string_view text(m_text);
    size_t end = text.size();
    while (end > 0) {
        size_t lineEnd = end;
        size_t lineStart = lineEnd;
        while (lineStart > 0 && !IsLineEnd(text[lineStart - 1])) --lineStart;
        // This line lost its beginning, so a prefix matched here could come from the middle of it.
        if (lineStart == 0 && m_bStartCut) break;
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        for (std::string_view prefix : prefixes) {
            if (line.substr(0, prefix.size()) == prefix) return std::string(line.substr(prefix.size()));
        }
        // Steps over one line end character; "\r\n" therefore yields an empty line in between,
        // which only an empty prefix matches.
        end = lineStart > 0 ? lineStart - 1 : 0;
    }
    return std::nullopt;
}
