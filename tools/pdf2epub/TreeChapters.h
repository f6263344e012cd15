// SPDX-License-Identifier: GPL-3.0-or-later
// Rebuilds the book's chapters from the page's tree (tools/pagerecord/PageTree.h) wherever
// the tree matches the text read from the PDF: the book's elements, classes, languages,
// cells, links and pictures in order, its style sheet beside the generic one. The text is the
// PDF's: each character of a text node is written as the PDF has it where the two match, and
// the PDF's own text where they differ; a character the PDF has nothing for (one no font
// could draw) comes back from the tree. Text the PDF has and the tree has not (the numbers
// the renderer draws before list items, page furniture) is left out.
//
// The two texts are matched in one pass, each stretch of the tree's text looked for forward
// from where the last one matched, within a bounded reach, so time and memory grow with the
// book, however repetitive its text. When too little matches (a tree of another page, a
// damaged one), nothing is rebuilt and the caller converts from the geometry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/pagerecord/PageTree.h"
#include "tools/pagerecord/PageWalk.h"
#include "tools/pdf2epub/Block.h"
#include "tools/pdf2epub/ChapterWriter.h"

namespace pdf2epub {

// Keeps the blocks the geometry made, for the tree to take its text from (or, when the tree
// does not match, to pass on to the geometry's writers as they are).
class FlowRecorder : public BlockSink {
public:
    void Cover(const PlacedImage& image) override { m_covers.push_back(image); }
    void Emit(Block block) override { m_blocks.push_back(std::move(block)); }
    // Passes everything kept on to `next`, in order, and forgets it.
    void Replay(BlockSink& next);
    const std::vector<Block>& Blocks() const { return m_blocks; }
    const std::vector<PlacedImage>& Covers() const { return m_covers; }

private:
    std::vector<PlacedImage> m_covers;
    std::vector<Block> m_blocks;
};

// For each comparable character of `tree` (PageWalk::text), the index of the comparable
// character of `pdf` it matches, or -1. Both sequences in order; work linear in their lengths.
std::vector<std::int32_t> MatchTexts(const std::u32string& tree, const std::u32string& pdf);

// A style sheet of the book made safe for the EPUB: rules and declarations kept only where
// they are plain CSS, with no url(), @import, @font-face, positioning or script.
std::string SafeStyleSheet(const std::string& css);
// The declarations of an inline style attribute, made safe likewise.
std::string SafeDeclarations(const std::string& declarations);

struct TreeBook {
    std::vector<ContentFile> files;
    std::vector<TocEntry> toc;
    std::string coverHref;
    std::string styleSheet;  // the book's own, made safe; "" for none
    // Where each id of the book ended up: "text/ch0003.xhtml#id" (ids that could not be
    // written as they were are renamed).
    std::map<std::string, std::string> idHref;
    double matched = 0;  // share of the tree's text found in the PDF's
};

// Writes the chapters of the book rebuilt from `tree` into `scratchDir`. False with
// `matched` set when the tree does not match the PDF's text well enough to be used (nothing
// is written then), false with `error` set when a file could not be written.
bool RebuildFromTree(const pagerecord::PageTree& tree, const FlowRecorder& flow, const std::string& scratchDir,
                     const std::string& title, const std::string& language, TreeBook& book, std::string& error,
                     size_t maxFileBytes = 200 * 1024);
// The same with the tree's walk already made (its text and node places; its record and
// targets are not used), so that a caller that walked the tree before the pages were read
// does not walk it again at the end.
bool RebuildFromTree(const pagerecord::PageTree& tree, const pagerecord::PageWalk& walk, const FlowRecorder& flow,
                     const std::string& scratchDir, const std::string& title, const std::string& language,
                     TreeBook& book, std::string& error, size_t maxFileBytes = 200 * 1024);

}  // namespace pdf2epub
