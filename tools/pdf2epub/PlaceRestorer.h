// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the page's structure back into the blocks the geometry read where the page's tree could
// not be used: the book's internal links and targets, and the kinds of its blocks. The PDF keeps no links; the page's
// link record (see tools/pagerecord) says where each link and each target sat in the page's text. Blocks pass through
// on their way to the writer and are held back only as long as a link or target may still land in them: each record
// entry is looked for by its key near where the record puts it, shifted by how far the text read back has drifted from
// the page's so far. An entry that is not found is left out: its link stays plain text. The record also says where the
// page's blocks start and of what kind. A paragraph that the page geometry began where the record has no block start,
// between two block starts that were both found (a note whose lines run over a page end), is joined to the paragraph
// before it; a block that holds a found block start of known kind past its first characters (lines the geometry joined)
// is split there, at a line break only in plain text; and a block that begins at a found block start takes its kind:
// heading and level, list item and depth, verse line, quote, preformatted line, or body text where the geometry saw a
// heading.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/pagerecord/TextPlaces.h"
#include "tools/pdf2epub/Block.h"

namespace pdf2epub {

class PlaceRestorer : public BlockSink {
public:
    PlaceRestorer(pagerecord::Record record, BlockSink& next);

    void Cover(const PlacedImage& image) override { m_next.Cover(image); }
    void Emit(Block block) override;
    // Places what is left and passes every held block on.
    void Finish();
    // Words of the book, to mend a word hyphenated where two joined paragraphs meet.
    void UseKnownWords(const std::unordered_set<std::string>* words) { m_words = words; }

private:
    struct CharRef {
        size_t run;   // index into the block's runs
        size_t byte;  // offset of the source character in the run's text
    };
    struct Held {
        Block block;
        size_t start = 0;            // position of its first comparable character
        std::vector<CharRef> chars;  // one per comparable character
    };
    struct Entry {
        size_t pos, prefix;
        const std::u32string* key;
        int link;    // index into the record's links, -1 for a target, kBlockEntry for a block start
        int target;  // index into the record's targets (or block starts)
    };
    struct Placed {
        size_t pos, length;  // length 0: a target
        int target;
    };

    void Pump(bool finishing);
    void Resolve(const Entry& entry);
    // Position of `key`'s place nearest to `expected` in the held text, -1 when not there.
    long long Find(const std::u32string& key, size_t prefix, long long expected) const;
    void Release(Held held);
    // Whether the record says the block at [start, end) goes on from the block before it.
    // `own` gets the block start found at its first characters, if any, and `inside` the
    // found block starts of known kind further in (positions in the block's text).
    bool ContinuesBlockBefore(size_t start, size_t end, const pagerecord::BlockStart*& own,
                              std::vector<std::pair<size_t, const pagerecord::BlockStart*>>& inside);
    void Pass(Block block, bool continues, bool kindKnown);
    size_t HeldEnd() const { return m_textStart + m_text.size(); }

    pagerecord::Record m_record;
    BlockSink& m_next;
    std::vector<Entry> m_entries;  // in text order
    size_t m_nextEntry = 0;
    long long m_drift = 0;  // position read back minus position in the page
    size_t m_lastPos = 0;   // placements never go backwards
    std::deque<Held> m_held;
    std::u32string m_text;             // comparable text of the held blocks
    size_t m_textStart = 0;            // its position in the whole text
    std::vector<Placed> m_placed;      // in position order, not yet applied
    std::vector<long long> m_blockAt;  // where each block start was found (or kPending, kMissing)
    size_t m_blockCursor = 0;          // the first block start not yet compared with a block
    bool m_blockBeforeFound = false;   // the last block start before the current block was found
    std::optional<Block> m_last;       // the last block released, held for a continuation
    bool m_lastKindKnown = false;      // its kind came from the record
    const std::unordered_set<std::string>* m_words = nullptr;
};

}  // namespace pdf2epub
