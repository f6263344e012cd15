// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/PlaceRestorer.h"

#include "tools/pdf2epub/FlowBuilder.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <tuple>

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
constexpr int kBlockEntry = -2;
constexpr long long kPending = -2, kMissing = -1;

// A place in a block's text: run index, byte offset in the run.
using Place = std::pair<size_t, size_t>;

// A change at a place: a link starts (target >= 0) or ends (target -1), or an anchor stands there.
struct Mark {
    Place at;
    int order;  // at the same place: a link ends, then anchors, then a link starts
    int target;
};

// Splits the block's runs so that links and anchors fall on run boundaries, and marks them.
// One pass over the runs, each cut once: time and memory grow with the block's text.
void MarkBlock(Block& block, std::vector<Mark> marks) {
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Mark& a, const Mark& b) { return std::tie(a.at, a.order) < std::tie(b.at, b.order); });
    std::vector<TextRun> runs;
    bool mayMerge = false;
    auto add = [&](TextRun piece) {
        if (piece.text.empty()) return;
        if (mayMerge && runs.back().SameStyle(piece))
            runs.back().text += piece.text;
        else
            runs.push_back(std::move(piece));
        mayMerge = true;
    };
    int link = -1;
    size_t next = 0;
    for (size_t r = 0; r < block.runs.size(); ++r) {
        TextRun& run = block.runs[r];
        const std::string text = std::move(run.text);  // the style alone is copied to each piece
        run.text.clear();
        size_t from = 0;
        for (; next < marks.size() && marks[next].at.first == r; ++next) {
            const Mark& m = marks[next];
            const size_t cut = std::clamp(m.at.second, from, text.size());
            TextRun piece = run;
            piece.text.assign(text, from, cut - from);
            if (piece.link < 0) piece.link = link;
            add(std::move(piece));
            from = cut;
            if (m.order == 1) {
                TextRun anchor;
                anchor.anchor = m.target;
                runs.push_back(std::move(anchor));
                mayMerge = false;
            } else {
                link = m.target;
            }
        }
        run.text.assign(text, from);
        if (run.link < 0) run.link = link;
        add(std::move(run));
    }
    block.runs = std::move(runs);
}

// Cuts the block's runs at the given places (in order), each cut the start of a new block.
// Spaces at the cuts go: they only joined lines the record says are separate blocks. Each
// piece is built from its own runs, moved or cut out once, so it owns only its own text, and
// time and memory grow with the block's text, however many the cuts.
std::vector<Block> SplitBlock(Block block, const std::vector<Place>& cuts) {
    std::vector<Block> pieces;
    std::vector<TextRun> runs = std::move(block.runs);
    block.runs.clear();
    // Everything a piece has but its text: the first keeps what the block has before its text.
    auto shell = [&block](bool first) {
        Block piece;
        piece.kind = block.kind;
        piece.level = block.level;
        piece.imageHref = block.imageHref;
        piece.widthPercent = block.widthPercent;
        piece.listDepth = block.listDepth;
        piece.quoted = block.quoted;
        piece.preformatted = block.preformatted;
        piece.cell = block.cell;
        if (first) {
            piece.anchors = block.anchors;
            piece.lineBreakBefore = block.lineBreakBefore;
            piece.spaceBefore = block.spaceBefore;
            piece.marker = block.marker;
        }
        return piece;
    };
    // Bytes [from, to) of a run, in a run of its own style holding only them.
    auto part = [](const TextRun& run, size_t from, size_t to) {
        TextRun piece;
        piece.bold = run.bold;
        piece.italic = run.italic;
        piece.script = run.script;
        piece.link = run.link;
        piece.anchor = run.anchor;
        piece.text.assign(run.text, from, to - from);
        return piece;
    };
    Block current = shell(true);
    size_t r = 0;     // the run being read
    size_t from = 0;  // bytes of run r already taken
    auto takeRun = [&]() {
        if (from == 0)
            current.runs.push_back(std::move(runs[r]));
        else if (from < runs[r].text.size())
            current.runs.push_back(part(runs[r], from, runs[r].text.size()));
        ++r;
        from = 0;
    };
    for (const Place& cut : cuts) {
        if (cut.first >= runs.size() || cut.first < r || (cut.first == r && cut.second < from)) continue;
        while (r < cut.first) takeRun();
        const size_t at = std::min(cut.second, runs[r].text.size());
        if (at > from) current.runs.push_back(part(runs[r], from, at));
        from = at;
        // A target at the cut marks where the next block starts: it goes with that block.
        std::vector<int> carried;
        while (!current.runs.empty() && (current.runs.back().anchor >= 0 ||
                                         current.runs.back().text.find_first_not_of(' ') == std::string::npos)) {
            if (current.runs.back().anchor >= 0) carried.insert(carried.begin(), current.runs.back().anchor);
            current.runs.pop_back();
        }
        if (!current.runs.empty()) current.runs.back().text.erase(current.runs.back().text.find_last_not_of(' ') + 1);
        // Spaces that begin the rest go too.
        while (from < runs[r].text.size() && runs[r].text[from] == ' ') ++from;
        if (current.runs.empty()) {
            // Nothing before the cut: what the piece has carries on to the text after it.
            current.anchors.insert(current.anchors.end(), carried.begin(), carried.end());
            continue;
        }
        current.lineBreakAfter = false;
        pieces.push_back(std::move(current));
        current = shell(false);
        current.anchors = std::move(carried);
    }
    while (r < runs.size()) takeRun();
    current.lineBreakAfter = block.lineBreakAfter;
    pieces.push_back(std::move(current));
    return pieces;
}

// Takes off the end of `text` the bytes of a character begun but not finished (a lead byte
// and fewer continuation bytes than it asks for); whole characters and stray continuation
// bytes stay, since no byte after them can make a character of them.
void DropBrokenEnd(std::string& text) {
    size_t start = text.size();
    while (start > 0 && text.size() - start < 4) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    if (start < text.size() && static_cast<unsigned char>(text[start]) >= 0xC0 &&
        g_utf8_get_char_validated(text.data() + start, static_cast<gssize>(text.size() - start)) ==
            static_cast<gunichar>(-2))
        text.resize(start);
}

// Takes off the start of `text` the continuation bytes of a character that began elsewhere.
void DropBrokenStart(std::string& text) {
    size_t n = 0;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    text.erase(0, n);
}

// Gives a block the kind the record says its text starts.
void TakeKind(Block& block, const pagerecord::BlockStart& start) {
    using pagerecord::BlockKind;
    if (block.kind == Block::Kind::Image) return;
    switch (start.kind) {
    case BlockKind::Heading:
        block.kind = Block::Kind::Heading;
        block.level = start.level;
        block.marker = {};
        block.lineBreakBefore = block.lineBreakAfter = false;
        return;
    case BlockKind::ListItem: {
        const ListMarker read = ReadListMarker(block.Text());
        if (start.ordered && read.kind != ListMarker::Kind::Numbered) return;  // a number only the page knows
        block.kind = Block::Kind::Paragraph;
        block.marker = read;
        if (!start.ordered)
            block.marker = {ListMarker::Kind::Bulleted, 0, read.kind == ListMarker::Kind::Bulleted ? read.bytes : 0};
        block.listDepth = start.level;
        block.lineBreakBefore = block.lineBreakAfter = false;
        return;
    }
    case BlockKind::VerseLine:
        if (block.kind != Block::Kind::Paragraph || block.marker.kind != ListMarker::Kind::None) return;
        block.lineBreakBefore = !start.stanzaStart;
        block.lineBreakAfter = true;
        return;
    case BlockKind::Quote: block.quoted = true; return;
    case BlockKind::Preformatted:
        if (block.kind != Block::Kind::Paragraph) return;
        block.preformatted = true;
        block.marker = {};
        block.lineBreakBefore = block.lineBreakAfter = false;
        return;
    case BlockKind::Cell:
        if (block.kind == Block::Kind::Image) return;
        block.kind = Block::Kind::Paragraph;
        block.level = 0;
        block.marker = {};
        block.lineBreakBefore = block.lineBreakAfter = block.preformatted = false;
        block.cell = start.tableStart ? Block::Cell::Table : start.rowStart ? Block::Cell::Row : Block::Cell::Next;
        return;
    case BlockKind::Paragraph:
        // Text the page sets as body text, however large its type.
        if (block.kind == Block::Kind::Heading) {
            block.kind = Block::Kind::Paragraph;
            block.level = 0;
        }
        return;
    case BlockKind::Unknown: return;
    }
}

// Whether a block is plain text, whose lines after a line break are lines of verse: in a
// list item, a heading or a cell a line break only sets the text on a further line, and the
// block stays whole.
bool PlainText(const Block& block, const pagerecord::BlockStart* own) {
    using pagerecord::BlockKind;
    if (block.kind != Block::Kind::Paragraph || block.marker.kind != ListMarker::Kind::None) return false;
    return !own ||
           (own->kind != BlockKind::ListItem && own->kind != BlockKind::Heading && own->kind != BlockKind::Cell);
}

}  // namespace

PlaceRestorer::PlaceRestorer(pagerecord::Record record, BlockSink& next) : m_record(std::move(record)), m_next(next) {
    for (size_t i = 0; i < m_record.targets.size(); ++i) {
        auto& t = m_record.targets[i];
        m_entries.push_back(Entry{t.pos, 0, &t.key, -1, static_cast<int>(i)});
    }
    for (size_t i = 0; i < m_record.links.size(); ++i) {
        auto& l = m_record.links[i];
        m_entries.push_back(Entry{l.pos, l.prefix, &l.key, static_cast<int>(i), static_cast<int>(l.target)});
    }
    for (size_t i = 0; i < m_record.blockStarts.size(); ++i) {
        auto& b = m_record.blockStarts[i];
        m_entries.push_back(Entry{b.pos, 0, &b.key, kBlockEntry, static_cast<int>(i)});
    }
    m_blockAt.assign(m_record.blockStarts.size(), kPending);
    // A target and the link that starts at the same place: the target first.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
}

void PlaceRestorer::Emit(Block block) {
    Held held;
    held.start = HeldEnd();
    if (block.kind != Block::Kind::Image) {
        std::vector<size_t> sources;
        for (size_t r = 0; r < block.runs.size(); ++r) {
            sources.clear();
            pagerecord::AppendComparable(block.runs[r].text, m_text, &sources);
            for (size_t byte : sources) held.chars.push_back(CharRef{r, byte});
        }
    }
    held.block = std::move(block);
    m_held.push_back(std::move(held));
    Pump(false);
}

void PlaceRestorer::Finish() {
    Pump(true);
    if (m_last) m_next.Emit(std::move(*m_last));
    m_last.reset();
}

void PlaceRestorer::Pump(bool finishing) {
    auto expectedOf = [this](const Entry& e) { return std::max(0LL, static_cast<long long>(e.pos) + m_drift); };
    while (m_nextEntry < m_entries.size()) {
        const Entry& e = m_entries[m_nextEntry];
        bool ready =
            finishing || m_text.size() > kMaxHeldChars ||
            static_cast<long long>(HeldEnd()) >= expectedOf(e) + kReach + static_cast<long long>(e.key->size());
        if (!ready) break;
        Resolve(e);
        ++m_nextEntry;
    }
    while (!m_held.empty()) {
        const Held& front = m_held.front();
        long long frontEnd = static_cast<long long>(front.start + front.chars.size());
        if (m_nextEntry < m_entries.size()) {
            // The next entry lands no earlier than this, and its key may begin a key's length before.
            long long earliest =
                std::max(static_cast<long long>(m_lastPos), expectedOf(m_entries[m_nextEntry]) - kReach) -
                static_cast<long long>(pagerecord::kKeyChars);
            if (earliest < frontEnd || (front.chars.empty() && earliest <= frontEnd)) break;
        }
        Held held = std::move(m_held.front());
        m_held.pop_front();
        m_text.erase(0, held.chars.size());
        m_textStart += held.chars.size();
        Release(std::move(held));
    }
}

long long PlaceRestorer::Find(const std::u32string& key, size_t prefix, long long expected) const {
    long long pre = static_cast<long long>(prefix);
    long long from = std::max(
        {static_cast<long long>(m_textStart), static_cast<long long>(m_lastPos) - pre, expected - kReach - pre});
    long long best = -1;
    // Only the stretch where the key may start is searched, however much text is held.
    const long long first = std::max(0LL, from - static_cast<long long>(m_textStart));
    const long long last = expected + kReach - pre - static_cast<long long>(m_textStart);
    if (last < first || static_cast<size_t>(first) >= m_text.size()) return -1;
    const std::u32string_view window =
        std::u32string_view(m_text).substr(static_cast<size_t>(first), static_cast<size_t>(last - first) + key.size());
    // The place nearest to the expected one: the first at or after it and the last before
    // it, each found by one search from the expected place outwards, so that text that
    // repeats (a key found at every character) costs no more than any other.
    const long long expectedAt = std::clamp(expected - pre - static_cast<long long>(m_textStart) - first, 0LL,
                                            static_cast<long long>(window.size()));
    auto implied = [&](size_t at) { return first + static_cast<long long>(m_textStart + at) + pre; };
    auto usable = [&](size_t at) {
        const long long place = implied(at);
        return place <= expected + kReach && place >= static_cast<long long>(m_lastPos);
    };
    const size_t after = window.find(key, static_cast<size_t>(expectedAt));
    if (after != std::u32string_view::npos && usable(after)) best = implied(after);
    if (expectedAt > 0) {
        size_t before = window.rfind(key, static_cast<size_t>(expectedAt) - 1);
        if (before != std::u32string_view::npos && usable(before) &&
            (best < 0 || std::llabs(implied(before) - expected) <= std::llabs(best - expected)))
            best = implied(before);
    }
    return best;
}

void PlaceRestorer::Resolve(const Entry& e) {
    long long expected = std::max(0LL, static_cast<long long>(e.pos) + m_drift);
    long long best = Find(*e.key, e.prefix, expected);
    if (best < 0) {
        // Text that only one side has (a number the renderer drew, a dropped line) may
        // break the key: try again with the part closest to the place.
        size_t before = std::min(e.prefix, kShortKey);
        std::u32string shorter = e.key->substr(e.prefix - before, before + kShortKey);
        if (shorter.size() < e.key->size()) best = Find(shorter, before, expected);
    }
    if (e.link == kBlockEntry) m_blockAt[static_cast<size_t>(e.target)] = best < 0 ? kMissing : best;
    if (best < 0) return;  // not found: the link stays plain text
    m_drift = best - static_cast<long long>(e.pos);
    m_lastPos = static_cast<size_t>(best);
    if (e.link == kBlockEntry) return;
    size_t length = e.link >= 0 ? m_record.links[static_cast<size_t>(e.link)].length : 0;
    m_placed.push_back(Placed{static_cast<size_t>(best), length, e.target});
}

void PlaceRestorer::Release(Held held) {
    size_t end = held.start + held.chars.size();
    std::vector<Mark> marks;
    auto placeOf = [&](size_t c) { return Place{held.chars[c].run, held.chars[c].byte}; };
    // Where the text after comparable character `c` begins: after its source character.
    auto placeAfter = [&](size_t c) {
        const std::string& text = held.block.runs[held.chars[c].run].text;
        const char* p = text.c_str() + held.chars[c].byte;
        const char* next = g_utf8_find_next_char(p, text.c_str() + text.size());
        return Place{held.chars[c].run, next ? static_cast<size_t>(next - text.c_str()) : text.size()};
    };
    // Links never overlap: one that starts inside the one before it cuts that one short.
    size_t linkEnd = 0;
    size_t endMark = 0;
    size_t used = 0;
    for (; used < m_placed.size() && m_placed[used].pos < end; ++used) {
        const Placed& p = m_placed[used];
        if (p.pos < held.start) continue;  // its block has gone already
        size_t at = p.pos - held.start;
        if (p.length > 0) {
            // The record's lengths lie inside its text, but the block may end sooner.
            const size_t to = at + std::min(p.length, held.chars.size() - at);
            if (at < linkEnd) marks[endMark].at = placeOf(at);
            marks.push_back(Mark{placeOf(at), 2, p.target});
            endMark = marks.size();
            marks.push_back(Mark{placeAfter(to - 1), 0, -1});
            linkEnd = to;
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
            marks.push_back(Mark{placeOf(at), 1, p.target});
    }
    m_placed.erase(m_placed.begin(), m_placed.begin() + static_cast<long>(used));
    const pagerecord::BlockStart* own = nullptr;
    std::vector<std::pair<size_t, const pagerecord::BlockStart*>> inside;
    const bool continues = ContinuesBlockBefore(held.start, end, own, inside);
    if (!PlainText(held.block, own))
        std::erase_if(inside, [](const auto& start) { return start.second->kind == pagerecord::BlockKind::VerseLine; });
    std::vector<Place> cuts;
    for (const auto& [at, kind] : inside) cuts.push_back(placeOf(at));
    if (!marks.empty()) {
        MarkBlock(held.block, std::move(marks));
        // Marking cuts runs but keeps the text: the cuts are found again by their characters.
        cuts.clear();
        if (!inside.empty()) {
            std::vector<CharRef> chars;
            std::u32string text;
            std::vector<size_t> sources;
            for (size_t r = 0; r < held.block.runs.size(); ++r) {
                sources.clear();
                pagerecord::AppendComparable(held.block.runs[r].text, text, &sources);
                for (size_t byte : sources) chars.push_back(CharRef{r, byte});
            }
            for (const auto& [at, kind] : inside)
                if (at < chars.size()) cuts.push_back(Place{chars[at].run, chars[at].byte});
        }
    }
    if (cuts.empty()) {
        if (own) TakeKind(held.block, *own);
        Pass(std::move(held.block), continues, own != nullptr && own->kind != pagerecord::BlockKind::Unknown);
        return;
    }
    std::vector<Block> pieces = SplitBlock(std::move(held.block), cuts);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const pagerecord::BlockStart* kind = i == 0 ? own : inside[std::min(i - 1, inside.size() - 1)].second;
        if (kind) TakeKind(pieces[i], *kind);
        Pass(std::move(pieces[i]), i == 0 && continues,
             kind != nullptr && kind->kind != pagerecord::BlockKind::Unknown);
    }
}

bool PlaceRestorer::ContinuesBlockBefore(size_t start, size_t end, const pagerecord::BlockStart*& own,
                                         std::vector<std::pair<size_t, const pagerecord::BlockStart*>>& inside) {
    bool startsHere = false;
    bool doubt = false;
    long long ownAt = 0;
    for (; m_blockCursor < m_blockAt.size(); ++m_blockCursor) {
        const long long at = m_blockAt[m_blockCursor];
        if (at == kPending) break;  // it will be found further on, if at all
        if (at == kMissing) {
            // Lost: if it belongs before the end of this block, nothing is known here.
            long long expected = static_cast<long long>(m_record.blockStarts[m_blockCursor].pos) + m_drift;
            if (expected >= static_cast<long long>(end)) break;
            doubt = true;
            m_blockBeforeFound = false;
            continue;
        }
        // A start at the block's first characters is its own (a list number may come first);
        // one further in (or a second one there, after a short cell), of a known kind, starts
        // a block the geometry joined to this one; one past the block's end belongs to a later block.
        const pagerecord::BlockStart& record = m_record.blockStarts[m_blockCursor];
        if (at >= static_cast<long long>(std::min(start + kBlockStartChars, end)) || (own && at > ownAt)) {
            if (at >= static_cast<long long>(end) || doubt || record.kind == pagerecord::BlockKind::Unknown) break;
            inside.emplace_back(static_cast<size_t>(at) - start, &record);
            continue;
        }
        if (at >= static_cast<long long>(start) && !startsHere) {
            own = &record;
            ownAt = at;
        }
        startsHere = startsHere || at >= static_cast<long long>(start);
        if (!startsHere) m_blockBeforeFound = true;
    }
    const bool continues = !startsHere && !doubt && m_blockBeforeFound && end > start;
    if (startsHere || !inside.empty()) m_blockBeforeFound = true;
    return continues;
}

void PlaceRestorer::Pass(Block block, bool continues, bool kindKnown) {
    // A block the record says goes on: joined to the one before, whose kind wins when the
    // record gave it (a heading the geometry took in part for body text).
    const bool joinable = m_last && m_last->kind != Block::Kind::Image && block.kind != Block::Kind::Image &&
                          (m_last->kind == block.kind || m_lastKindKnown);
    if (continues && joinable && !m_last->runs.empty() && !block.runs.empty()) {
        // One paragraph of the page that the geometry split: joined as its lines are.
        for (int target : block.anchors) {
            TextRun anchor;
            anchor.anchor = target;
            block.runs.insert(block.runs.begin(), anchor);
        }
        static const std::unordered_set<std::string> kNoWords;
        std::string& tail = m_last->runs.back().text;
        // Bytes that are no whole character at the seam (text from a damaged source) go, so
        // that the two ends never make a character that neither held.
        DropBrokenEnd(tail);
        for (TextRun& run : block.runs) {
            if (run.anchor >= 0) continue;
            DropBrokenStart(run.text);
            break;
        }
        const std::string separator = JoinSeparator(tail, block.Text(), m_words ? *m_words : kNoWords);
        DropBrokenEnd(tail);  // again: a hyphen taken off may leave a broken end bare
        auto first = block.runs.begin();
        if (first->SameStyle(m_last->runs.back()) && first->anchor < 0 && m_last->runs.back().anchor < 0) {
            m_last->runs.back().text += separator + first->text;
            ++first;
        } else {
            m_last->runs.back().text += separator;
        }
        m_last->runs.insert(m_last->runs.end(), std::make_move_iterator(first),
                            std::make_move_iterator(block.runs.end()));
        m_last->lineBreakAfter = block.lineBreakAfter;
        return;
    }
    if (m_last) m_next.Emit(std::move(*m_last));
    m_last = std::move(block);
    m_lastKindKnown = kindKnown;
}

}  // namespace pdf2epub
