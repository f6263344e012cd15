#include "tools/pdf2epub/LinkPlacer.h"

#include <glib.h>

#include <algorithm>
#include <map>

namespace pdf2epub {

namespace {

// How far from its expected place an entry is looked for (comparable characters). The text
// read back drifts from the page's by list numbers and similar text that only the renderer
// adds; every entry found sets the drift anew.
constexpr long long kReach = 2000;
// Held text beyond which entries are resolved with what is there, to bound memory.
constexpr size_t kMaxHeldChars = 1 << 20;
// A target this close to the start of its block, with no letter before it (a list number),
// marks the block itself.
constexpr size_t kBlockStartChars = 4;
// The shortened key of a second try: this many characters on each side of the place.
constexpr size_t kShortKey = 12;

using Piece = std::pair<size_t, size_t>;  // run, byte offset of one character

// Splits the block's runs so that links and anchors fall on run boundaries, and marks them.
void MarkBlock(Block& block, const std::vector<Piece>& chars, const std::vector<std::pair<size_t, int>>& anchors,
               const std::vector<std::tuple<size_t, size_t, int>>& links) {
    std::vector<Piece> pieces;       // every character of every run
    std::vector<TextRun> styles;     // the style of each piece (one character of text)
    for (size_t r = 0; r < block.runs.size(); ++r) {
        const std::string& text = block.runs[r].text;
        for (const char* p = text.c_str(); p < text.c_str() + text.size();) {
            const char* next = g_utf8_find_next_char(p, text.c_str() + text.size());
            if (!next) next = text.c_str() + text.size();
            pieces.emplace_back(r, static_cast<size_t>(p - text.c_str()));
            TextRun one = block.runs[r];
            one.text.assign(p, next);
            styles.push_back(std::move(one));
            p = next;
        }
    }
    auto pieceOf = [&](size_t c) {
        return static_cast<size_t>(std::lower_bound(pieces.begin(), pieces.end(), chars[c]) - pieces.begin());
    };
    for (auto& [from, to, target] : links) {
        for (size_t i = pieceOf(from), last = pieceOf(to - 1); i <= last && i < styles.size(); ++i)
            styles[i].link = target;
    }
    std::multimap<size_t, int> anchorAt;
    for (auto& [c, target] : anchors) anchorAt.emplace(pieceOf(c), target);

    std::vector<TextRun> runs;
    bool mayMerge = false;
    for (size_t i = 0; i <= styles.size(); ++i) {
        auto [begin, end] = anchorAt.equal_range(i);
        for (auto it = begin; it != end; ++it) {
            TextRun mark;
            mark.anchor = it->second;
            runs.push_back(mark);
            mayMerge = false;
        }
        if (i == styles.size()) break;
        if (mayMerge && runs.back().SameStyle(styles[i]))
            runs.back().text += styles[i].text;
        else
            runs.push_back(std::move(styles[i]));
        mayMerge = true;
    }
    block.runs = std::move(runs);
}

}  // namespace

LinkPlacer::LinkPlacer(linkrecord::Record record, BlockSink& next) : m_record(std::move(record)), m_next(next) {
    for (size_t i = 0; i < m_record.targets.size(); ++i) {
        auto& t = m_record.targets[i];
        m_entries.push_back(Entry{t.pos, 0, &t.key, -1, static_cast<int>(i)});
    }
    for (size_t i = 0; i < m_record.links.size(); ++i) {
        auto& l = m_record.links[i];
        m_entries.push_back(Entry{l.pos, l.prefix, &l.key, static_cast<int>(i), static_cast<int>(l.target)});
    }
    // A target and the link that starts at the same place: the target first.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
}

void LinkPlacer::Emit(Block block) {
    Held held;
    held.start = HeldEnd();
    if (block.kind != Block::Kind::Image) {
        std::vector<size_t> sources;
        for (size_t r = 0; r < block.runs.size(); ++r) {
            sources.clear();
            linkrecord::AppendComparable(block.runs[r].text, m_text, &sources);
            for (size_t byte : sources) held.chars.push_back(CharRef{r, byte});
        }
    }
    held.block = std::move(block);
    m_held.push_back(std::move(held));
    Pump(false);
}

void LinkPlacer::Finish() { Pump(true); }

void LinkPlacer::Pump(bool finishing) {
    auto expectedOf = [this](const Entry& e) { return std::max(0LL, static_cast<long long>(e.pos) + m_drift); };
    while (m_nextEntry < m_entries.size()) {
        const Entry& e = m_entries[m_nextEntry];
        bool ready = finishing || m_text.size() > kMaxHeldChars ||
                     static_cast<long long>(HeldEnd()) >= expectedOf(e) + kReach + static_cast<long long>(e.key->size());
        if (!ready) break;
        Resolve(e);
        ++m_nextEntry;
    }
    while (!m_held.empty()) {
        const Held& front = m_held.front();
        long long frontEnd = static_cast<long long>(front.start + front.chars.size());
        if (m_nextEntry < m_entries.size()) {
            long long earliest = std::max(static_cast<long long>(m_lastPos), expectedOf(m_entries[m_nextEntry]) - kReach);
            if (earliest < frontEnd || (front.chars.empty() && earliest <= frontEnd)) break;
        }
        Held held = std::move(m_held.front());
        m_held.pop_front();
        m_text.erase(0, held.chars.size());
        m_textStart += held.chars.size();
        Release(std::move(held));
    }
}

long long LinkPlacer::Find(const std::u32string& key, size_t prefix, long long expected) const {
    long long pre = static_cast<long long>(prefix);
    long long from = std::max({static_cast<long long>(m_textStart), static_cast<long long>(m_lastPos) - pre,
                               expected - kReach - pre});
    long long best = -1;
    for (size_t at = m_text.find(key, static_cast<size_t>(std::max(0LL, from - static_cast<long long>(m_textStart))));
         at != std::u32string::npos; at = m_text.find(key, at + 1)) {
        long long implied = static_cast<long long>(m_textStart + at) + pre;
        if (implied > expected + kReach) break;
        if (implied < static_cast<long long>(m_lastPos)) continue;
        if (best < 0 || std::llabs(implied - expected) < std::llabs(best - expected)) best = implied;
    }
    return best;
}

void LinkPlacer::Resolve(const Entry& e) {
    long long expected = std::max(0LL, static_cast<long long>(e.pos) + m_drift);
    long long best = Find(*e.key, e.prefix, expected);
    if (best < 0) {
        // Text that only one side has (a number the renderer drew, a dropped line) may
        // break the key: try again with the part closest to the place.
        size_t before = std::min(e.prefix, kShortKey);
        std::u32string shorter = e.key->substr(e.prefix - before, before + kShortKey);
        if (shorter.size() < e.key->size()) best = Find(shorter, before, expected);
    }
    if (best < 0) return;  // not found: the link stays plain text
    m_drift = best - static_cast<long long>(e.pos);
    m_lastPos = static_cast<size_t>(best);
    size_t length = e.link >= 0 ? m_record.links[static_cast<size_t>(e.link)].length : 0;
    m_placed.push_back(Placed{static_cast<size_t>(best), length, e.target});
}

void LinkPlacer::Release(Held held) {
    size_t end = held.start + held.chars.size();
    std::vector<std::pair<size_t, int>> anchors;
    std::vector<std::tuple<size_t, size_t, int>> links;
    size_t used = 0;
    for (; used < m_placed.size() && m_placed[used].pos < end; ++used) {
        const Placed& p = m_placed[used];
        if (p.pos < held.start) continue;  // its block has gone already
        size_t at = p.pos - held.start;
        if (p.length > 0) {
            links.emplace_back(at, std::min(at + p.length, held.chars.size()), p.target);
            continue;
        }
        bool blockStart = at < kBlockStartChars;
        for (size_t c = 0; blockStart && c < at; ++c) {
            const CharRef& ref = held.chars[c];
            blockStart = !g_unichar_isalpha(g_utf8_get_char(held.block.runs[ref.run].text.c_str() + ref.byte));
        }
        if (blockStart)
            held.block.anchors.push_back(p.target);
        else
            anchors.emplace_back(at, p.target);
    }
    m_placed.erase(m_placed.begin(), m_placed.begin() + static_cast<long>(used));
    if (!anchors.empty() || !links.empty()) {
        std::vector<Piece> chars;
        for (auto& c : held.chars) chars.emplace_back(c.run, c.byte);
        MarkBlock(held.block, chars, anchors, links);
    }
    m_next.Emit(std::move(held.block));
}

}  // namespace pdf2epub
