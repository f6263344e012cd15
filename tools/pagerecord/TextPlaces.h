// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The places in a page's text of its internal links, their targets and its block starts, so
// that a later step that reads the text back (from a PDF, which keeps neither) can put them in
// again where it cannot rebuild the page's tree (PageTree.h): made from the tree (PageWalk.h),
// or read from a record of an older format that a PDF may carry. Positions count the characters of the page's
// comparable text: its characters with white space and format characters left out, compatibility forms unfolded and
// case folded, so that line breaks, spacing and ligatures in the rendered text do not move them. Each entry carries a
// short key, the comparable text around its position, to be found by.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pagerecord {

// Name of the record when it is embedded in a PDF.
inline constexpr const char* kEmbeddedName = "tomewright-links.txt";
// Comparable characters kept as key on each side of a position.
inline constexpr std::size_t kKeyChars = 48;
// The largest record a reader takes: far more than any book's links need, and little enough
// that a damaged or hostile one cannot exhaust a converter's memory.
inline constexpr std::size_t kMaxRecordBytes = 24u << 20;
// Targets no link reaches (the places the book's contents lead to) a record may hold.
inline constexpr std::size_t kMaxUnlinkedTargets = 20000;

// Appends the comparable characters of UTF-8 `text` to `out`. When `sources` is given, it
// gets, for each character appended, the byte offset in `text` of the character it came from.
void AppendComparable(std::string_view text, std::u32string& out, std::vector<std::size_t>* sources = nullptr);

struct Target {
    std::size_t pos = 0;  // where the target starts
    std::u32string key;   // comparable text from `pos` on
};

struct Link {
    std::size_t pos = 0;     // where the link's text starts
    std::size_t length = 0;  // comparable characters of the link's text (at least 1)
    std::size_t target = 0;  // index into Record::targets
    std::size_t prefix = 0;  // characters of `key` before `pos`
    std::u32string key;      // comparable text before the link and the start of its own
};

// What kind of block starts at a place. Records of the first format with block starts say
// nothing of it: their blocks are `Unknown`.
enum class BlockKind { Unknown, Paragraph, Heading, ListItem, VerseLine, Quote, Cell, Preformatted };

// Deepest list nesting a record tells apart; deeper items are recorded at this depth.
inline constexpr int kMaxListDepth = 9;

struct BlockStart {
    std::size_t pos = 0;  // where the block starts
    std::u32string key;   // comparable text from `pos` on
    BlockKind kind = BlockKind::Unknown;
    int level = 0;             // headings: 1 to 6; list items: nesting depth, 1 to kMaxListDepth
    bool ordered = false;      // list items: of a numbered list
    bool stanzaStart = false;  // verse lines: the first line of a stanza
    bool rowStart = false;     // cells: the first of a table's row
    bool tableStart = false;   // cells: the first of a table (and of its first row)
};

struct Record {
    std::size_t textLength = 0;   // comparable characters of the whole page
    std::vector<Target> targets;  // in text order
    std::vector<Link> links;      // in text order, none inside another
    // Where each block of the page (a paragraph, heading, list item, cell, or a line after a
    // line break) starts and what kind it is: one entry per place, in text order, keyed like a target.
    // A table's cells follow one another, each running to the next block start; the first block
    // start after them that is not a cell ends the table.
    std::vector<BlockStart> blockStarts;
};

// Builds the keys of a record (and its text length) from the whole comparable text of the page.
void FillKeys(Record& record, const std::u32string& text);

std::string Serialize(const Record& record);
// Reads a record as untrusted input. False, with `record` empty, when `data` is not a link
// record, is damaged, or could not describe a text of at most `maxTextLength` characters:
// every position and length lies inside the text, the entries are in order and no more than
// the text can hold, each key is exactly as long as its place allows.
bool Parse(std::string_view data, std::size_t maxTextLength, Record& record);

std::string ToUtf8(const std::u32string& text);

}  // namespace pagerecord
