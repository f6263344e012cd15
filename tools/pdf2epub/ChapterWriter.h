// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the flow of blocks as XHTML content documents, through XmlWriter (so every text and
// attribute is escaped and each file is well-formed), one per chapter: a new file
// starts at each top-level heading (level 1 or 2) that follows body content, and a
// long chapter continues in a further file before the size limit for one file (after a
// table, not inside it).
// Headings become the entries of the table of contents (a heading that is only a chapter's
// number shares its entry with the title set right below it). Links get their targets' files
// once every file is written.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/pdf2epub/Block.h"

namespace pdf2epub {

class XmlWriter;

struct ContentFile {
    std::string id;        // manifest id
    std::string href;      // inside the content folder, e.g. "text/ch0001.xhtml"
    std::string filePath;  // scratch file
};

struct TocEntry {
    int level = 1;
    std::string title;  // plain text
    std::string href;   // with fragment
};

class ChapterWriter : public BlockSink {
public:
    ChapterWriter(std::string scratchDir, std::string title, std::string language, size_t maxFileBytes = 200 * 1024);
    ~ChapterWriter() override;

    void Cover(const PlacedImage& image) override;
    void Emit(Block block) override;
    // Closes the last file; false when any file could not be written.
    bool Finish();

    const std::vector<ContentFile>& Files() const { return m_files; }  // in reading order
    const std::vector<TocEntry>& Toc() const { return m_toc; }
    // Link target -> href of the document holding it, once the chapters are written.
    const std::map<int, std::string>& TargetFiles() const { return m_targetFiles; }
    const std::string& CoverImageHref() const { return m_coverHref; }

private:
    void StartFile(const std::string& name);
    void EndFile();
    void WriteListItem(Block& block);
    void CloseList();
    void CloseInnerList();
    void CloseStanza();
    void ClosePre();
    void CloseTable();
    // Whether the block is written as a cell of a table: one that begins a table or a row, or
    // goes on the row open.
    bool IsTableCell(const Block& block) const;
    void SetQuoted(bool quoted);
    // Closes up to `count` of the innermost elements, never the body or the document.
    void EndElements(int count);
    void FlushLines();
    void WriteBlock(Block block, bool stanzaLine);

    static constexpr size_t kMinStanzaLines = 3;

    std::string m_dir, m_title, m_language;
    size_t m_maxBytes;
    std::vector<ContentFile> m_files;
    std::vector<TocEntry> m_toc;
    std::string m_coverHref;
    std::map<int, std::string> m_targetFiles;  // link target -> href of the file holding it
    std::unique_ptr<XmlWriter> m_out;          // the file being written
    bool m_hasBody = false;                    // the current file holds more than headings
    bool m_headingLast = false;                // the last block written was a heading
    bool m_failed = false;
    int m_chapterCount = 0;
    int m_headingCount = 0;
    struct OpenList {
        ListMarker::Kind kind;
        int next;       // the number its next item would have
        bool itemOpen;  // its last item is open (a list inside it may follow)
    };
    std::vector<OpenList> m_lists;  // the lists being written, outermost first
    bool m_inStanza = false;
    bool m_inPre = false;
    bool m_inQuote = false;
    bool m_inTable = false;      // a table, its last row and its last cell are open
    std::vector<Block> m_lines;  // paragraphs joined by line breaks, not written yet
};

// Writes one paragraph or heading's runs into the element open in `x`, with bold, italic,
// raised and lowered text, links (still to be resolved, see LinkTargets.h) and link targets kept.
void WriteRuns(XmlWriter& x, const std::vector<TextRun>& runs, bool keepBold);

}  // namespace pdf2epub
