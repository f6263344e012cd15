// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/LineWatch.h"

// Both watches gather the current line byte by byte across chunks and take a result from it only
// when '\n' or '\r' arrives, so an unfinished last line never counts.
void LineWatch::Append(std::string_view chunk) {
    for (char c : chunk) {
        if (c == '\n' || c == '\r') {
            if (!m_bTooLong && m_current == m_line) m_bSeen = true;
            m_current.clear();
            m_bTooLong = false;
        } else if (!m_bTooLong) {
            m_current += c;
            m_bTooLong = m_current.size() > m_line.size();
        }
    }
}

void LineWatch::Clear() {
    m_current.clear();
    m_bTooLong = false;
    m_bSeen = false;
}

void LineAfterWatch::Append(std::string_view chunk) {
    for (char c : chunk) {
        if (c == '\n' || c == '\r') {
            // A line that is the bare prefix leaves the earlier rest standing.
            if (!m_bOther && m_current.size() > m_prefix.size()) m_rest = m_current.substr(m_prefix.size());
            m_current.clear();
            m_bOther = false;
        } else if (!m_bOther && m_current.size() < m_prefix.size() + m_limit) {
            m_current += c;
            // With the prefix "ab: ", a line "ax" is ruled out at its second byte; beyond the
            // prefix's length the match is already settled.
            m_bOther = m_current.size() <= m_prefix.size() && m_prefix.compare(0, m_current.size(), m_current) != 0;
        }
    }
}

void LineAfterWatch::Clear() {
    m_current.clear();
    m_bOther = false;
    m_rest.clear();
}
