// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The last few kilobytes of a tool's console output, kept so that the line in which a
// tool says why it failed can be found after it has ended. Chunks may split lines.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class ToolOutputTail {
public:
    explicit ToolOutputTail(size_t limit = 8192) : m_limit(limit) {}

    void Append(std::string_view chunk);
    void Clear();

    // The last line (ended by '\n' or '\r', or the unfinished last one) that starts with
    // one of prefixes, without that prefix; nullopt when there is none. A line whose start
    // was cut off by the limit does not count.
    std::optional<std::string> LastLineAfter(std::span<const std::string_view> prefixes) const;

private:
    size_t m_limit;
    std::string m_text;
    bool m_bStartCut = false;  // m_text begins inside a line whose start was dropped
};
