// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/ChapterWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "stdutil/ChapterNumber.h"
#include "tools/pdf2epub/LinkTargets.h"
#include "tools/pdf2epub/XmlWriter.h"

namespace pdf2epub {

namespace {

// The head of every content document, leaving <body> open.
void StartDocument(XmlWriter& x, const std::string& title, const std::string& language) {
    // The stylesheet is one level up because content documents have their hrefs under "text/".
    WriteXhtmlHead(x, title, language, {"../style.css"});
    x.StartElement("body");
    x.Newline();
}

// Closes every element still open (body and html included) and ends the document.
bool EndDocument(XmlWriter& x) {
    while (x.Depth() > 0) {
        x.EndElement();
        x.Newline();
    }
    std::string reason;
    return x.Finish(reason);
}

// An empty span marks the place. Its id comes from TargetId, as does the fragment PlacesOfTargets
// builds, so the two must stay in step.
void AnchorSpan(XmlWriter& x, int target) {
    x.StartElement("span");
    x.Attribute("id", TargetId(target));
    x.EndElement();
}

void AnchorSpans(XmlWriter& x, const std::vector<int>& targets) {
    for (int target : targets) AnchorSpan(x, target);
}

}  // namespace

// Neighbouring runs with the same link number share one link element: links 3, 3, -1 give one
// element around the first two runs. Style elements open and close within a single run, so at a
// change of link the innermost open element is the link itself.
void WriteRuns(XmlWriter& x, const std::vector<TextRun>& runs, bool keepBold) {
    int openLink = -1;
    for (auto& run : runs) {
        // An anchor run gives only its span, and does not end a link that is open around it.
        if (run.anchor >= 0) {
            AnchorSpan(x, run.anchor);
            continue;
        }
        if (run.link != openLink) {
            if (openLink >= 0) x.EndElement();
            if (run.link >= 0) {
                x.StartElement("a");
                x.Attribute("href", PendingLinkHref(run.link));
            }
            openLink = run.link;
        }
        bool bold = keepBold && run.bold;
        // Spaces stay outside the style tags so words never glue together.
        size_t begin = run.text.find_first_not_of(' ');
        if (begin == std::string::npos) {
            x.Text(run.text);
            continue;
        }
        // For " word " `begin` is 1 and `end` is 5, so the outer spaces are written before and
        // after the style tags.
        size_t end = run.text.find_last_not_of(' ') + 1;
        const char* script = run.script > 0 ? "sup" : run.script < 0 ? "sub" : nullptr;
        x.Text(run.text.substr(0, begin));
        if (bold) x.StartElement("b");
        if (run.italic) x.StartElement("i");
        if (script) x.StartElement(script);
        x.Text(run.text.substr(begin, end - begin));
        if (script) x.EndElement();
        if (run.italic) x.EndElement();
        if (bold) x.EndElement();
        x.Text(run.text.substr(end));
    }
    if (openLink >= 0) x.EndElement();
}

ChapterWriter::ChapterWriter(std::string scratchDir, std::string title, std::string language, size_t maxFileBytes)
    : m_dir(std::move(scratchDir)),
      m_title(std::move(title)),
      m_language(std::move(language)),
      m_maxBytes(maxFileBytes) {}

// Defined here because the header only declares XmlWriter, and the unique_ptr needs the whole type
// to destroy it.
ChapterWriter::~ChapterWriter() = default;

// Ends the file before it, so only one chapter is open at a time. The new entry goes to the back
// of `m_files`, where WriteBlock looks for the href of the current document.
void ChapterWriter::StartFile(const std::string& name) {
    EndFile();
    ContentFile f;
    f.id = name;
    f.href = "text/" + name + ".xhtml";
    f.filePath = m_dir + "/" + name + ".xhtml";
    m_out = std::make_unique<XmlWriter>(f.filePath);
    m_files.push_back(std::move(f));
    m_hasBody = false;
    StartDocument(*m_out, m_title, m_language);
}

// EndDocument would close the elements anyway; the calls before it also reset the list, table and
// quote state, which would otherwise carry over into the next file. A failure is remembered until
// Finish.
void ChapterWriter::EndFile() {
    if (!m_out) return;
    CloseTable();
    ClosePre();
    CloseList();
    CloseStanza();
    SetQuoted(false);
    if (!EndDocument(*m_out)) m_failed = true;
    m_out.reset();
}

// The first picture with an href becomes the cover and later ones are ignored. It has a writer of
// its own, so a chapter in progress is not disturbed.
void ChapterWriter::Cover(const PlacedImage& image) {
    if (!m_coverHref.empty() || image.href.empty()) return;
    m_coverHref = image.href;
    // The cover page comes first in reading order, before any chapter.
    ContentFile f{"cover", "text/cover.xhtml", m_dir + "/cover.xhtml"};
    XmlWriter x(f.filePath);
    StartDocument(x, m_title, m_language);
    x.StartElement("div");
    x.Attribute("class", "cover");
    x.StartElement("img");
    x.Attribute("src", "../" + image.href);
    x.Attribute("alt", m_title);
    x.EndElement();
    x.EndElement();
    x.Newline();
    if (!EndDocument(x)) m_failed = true;
    m_files.insert(m_files.begin(), std::move(f));
}

void ChapterWriter::Emit(Block block) {
    // Lines ended by line breaks are held until their run ends: three or more make a stanza.
    bool paragraph = block.kind == Block::Kind::Paragraph && block.marker.kind == ListMarker::Kind::None;
    // Of three lines, the first is held for its break after, the others for their break before.
    // The last stays held too, until a block that does not continue the run, or Finish, flushes
    // them.
    if (paragraph && block.lineBreakBefore && !m_lines.empty()) {
        m_lines.push_back(std::move(block));
        return;
    }
    FlushLines();
    if (paragraph && block.lineBreakAfter) {
        m_lines.push_back(std::move(block));
        return;
    }
    WriteBlock(std::move(block), false);
}

// Two held lines are written as ordinary paragraphs, three as one stanza. The stanza is closed
// here so that the next run opens its own.
void ChapterWriter::FlushLines() {
    bool stanza = m_lines.size() >= kMinStanzaLines;
    for (auto& line : m_lines) WriteBlock(std::move(line), stanza);
    m_lines.clear();
    CloseStanza();
}

void ChapterWriter::WriteBlock(Block block, bool stanzaLine) {
    // A heading opens a new file only after body content, so a part title and the chapter title
    // right after it stay together.
    bool chapterStart = block.kind == Block::Kind::Heading && block.level <= 2 && m_hasBody;
    const bool cell = IsTableCell(block);
    // The size is looked at between blocks. A cell that continues the open table never splits it,
    // but one that begins a new table may start a file.
    if (!m_out || chapterStart ||
        (m_out->BytesWritten() >= m_maxBytes && !(m_inTable && cell && block.cell != Block::Cell::Table))) {
        char name[32];
        std::snprintf(name, sizeof name, "ch%04d", ++m_chapterCount);
        StartFile(name);
    }
    XmlWriter& x = *m_out;
    // Whatever this block does not continue is closed before anything is written. The table goes
    // before the quote is changed, since it lies inside the blockquote.
    if (!cell) CloseTable();
    SetQuoted(block.quoted);
    if (!block.preformatted) ClosePre();
    if (block.marker.kind == ListMarker::Kind::None || block.kind != Block::Kind::Paragraph) CloseList();
    if (!stanzaLine) CloseStanza();
    // Where each link target lands, for the links to it.
    for (int target : block.anchors) m_targetFiles[target] = m_files.back().href;
    // Targets also sit among the runs; they are recorded after any change of file, so that they
    // point to the document really holding them.
    for (auto& run : block.runs)
        if (run.anchor >= 0) m_targetFiles[run.anchor] = m_files.back().href;
    // Read before the next line overwrites it with the kind of this block.
    const bool afterHeading = m_headingLast;
    m_headingLast = block.kind == Block::Kind::Heading;
    switch (block.kind) {
    case Block::Kind::Heading: {
        int level = std::min(block.level, 6);
        char id[32];
        std::snprintf(id, sizeof id, "h%d", ++m_headingCount);
        std::string text = block.Text();
        // A chapter's number and its title right below it are one entry: "IV: The Tearoom".
        const std::string number = afterHeading && !m_toc.empty() && m_toc.back().level < level
                                       ? ChapterNumber(m_toc.back().title)
                                       : std::string();
        // The merged entry keeps the level and href of the number's heading: a level 1 "IV" and a
        // level 2 "The Tearoom" give one level 1 entry leading to "IV".
        if (!number.empty())
            m_toc.back().title = number + ": " + text;
        else
            m_toc.push_back(TocEntry{level, text, m_files.back().href + "#" + id});
        x.StartElement("h" + std::to_string(level));
        // The count runs through the whole book, so "h2" means the second heading, not a level.
        x.Attribute("id", id);
        AnchorSpans(x, block.anchors);
        WriteRuns(x, block.runs, false);
        x.EndElement();
        x.Newline();
        break;
    }
    case Block::Kind::Paragraph:
        if (IsTableCell(block)) {  // asked again: a change of quoting closes the table
            // A row whose table was closed (by text the record did not match) begins a table again.
            if (block.cell == Block::Cell::Table || !m_inTable) {
                CloseTable();
                x.StartElement("table");
                x.Newline();
                x.StartElement("tr");
                x.Newline();
                m_inTable = true;
            } else {
                // The cell before is still open. A cell that goes on the row closes just that; one
                // that begins a row closes the row as well.
                x.EndElement();  // the cell
                x.Newline();
                if (block.cell == Block::Cell::Row) {
                    x.EndElement();  // the row
                    x.Newline();
                    x.StartElement("tr");
                    x.Newline();
                }
            }
            // The cell stays open after its text; CloseTable and the branch above count on that.
            x.StartElement("td");
            AnchorSpans(x, block.anchors);
            WriteRuns(x, block.runs, true);
        } else if (block.preformatted) {
            // Lines of preformatted text stay lines of one element.
            if (m_inPre)
                x.PreformattedText("\n");
            else
                x.StartElement("pre");
            // The element stays open for further lines, and the line break goes before each later
            // line, so none trails the last.
            m_inPre = true;
            AnchorSpans(x, block.anchors);
            WriteRuns(x, block.runs, true);
        } else if (block.marker.kind != ListMarker::Kind::None) {
            WriteListItem(block);
        } else if (stanzaLine) {
            // The first line decides for the whole stanza whether there is space before it.
            if (!m_inStanza) {
                x.StartElement("div");
                x.Attribute("class", block.spaceBefore ? "stanza break" : "stanza");
                x.Newline();
            }
            m_inStanza = true;
            x.StartElement("p");
            x.Attribute("class", "line");
            AnchorSpans(x, block.anchors);
            WriteRuns(x, block.runs, true);
            x.EndElement();
            x.Newline();
        } else {
            x.StartElement("p");
            if (block.spaceBefore) x.Attribute("class", "break");
            AnchorSpans(x, block.anchors);
            WriteRuns(x, block.runs, true);
            x.EndElement();
            x.Newline();
        }
        // Headings leave this flag alone; paragraphs and images set it, which lets the next
        // top-level heading start a file.
        m_hasBody = true;
        break;
    case Block::Kind::Image: {
        x.StartElement("div");
        x.Attribute("class", "image");
        AnchorSpans(x, block.anchors);
        x.StartElement("img");
        x.Attribute("src", "../" + block.imageHref);
        x.Attribute("alt", "");
        if (block.widthPercent < 100)
            x.Attribute("style", "width:" + std::to_string(static_cast<int>(block.widthPercent)) + "%");
        x.EndElement();
        x.EndElement();
        x.Newline();
        m_hasBody = true;
        break;
    }
    }
}

// Leaves the item open so that a deeper list can go inside it. For "1.", a bullet at depth 2, then
// "2.": the bullet's list opens within item 1; at "2." it is closed, the number equals `next`, and
// the outer list goes on.
void ChapterWriter::WriteListItem(Block& block) {
    XmlWriter& x = *m_out;
    const ListMarker& marker = block.marker;
    bool numbered = marker.kind == ListMarker::Kind::Numbered;
    const size_t depth = static_cast<size_t>(std::max(1, block.listDepth));
    while (m_lists.size() > depth) CloseInnerList();
    // A list goes on while its kind stays and its numbers count up by one.
    if (m_lists.size() == depth &&
        (m_lists.back().kind != marker.kind || (numbered && marker.number != m_lists.back().next)))
        CloseInnerList();
    // When the depth jumps by more than one, the levels between become bulleted lists; only the
    // innermost takes the marker's kind and starting number.
    while (m_lists.size() < depth) {
        // A list inside another sits in an item of it.
        if (!m_lists.empty() && !m_lists.back().itemOpen) x.StartElement("li");
        if (!m_lists.empty()) m_lists.back().itemOpen = true;
        bool opensNumbered = numbered && m_lists.size() + 1 == depth;
        x.StartElement(opensNumbered ? "ol" : "ul");
        if (opensNumbered && marker.number != 1) x.Attribute("start", std::to_string(marker.number));
        x.Newline();
        m_lists.push_back(
            OpenList{opensNumbered ? ListMarker::Kind::Numbered : ListMarker::Kind::Bulleted, marker.number, false});
    }
    OpenList& list = m_lists.back();
    if (list.itemOpen) {
        x.EndElement();
        x.Newline();
    }
    list.next = marker.number + 1;
    list.itemOpen = true;
    // The list draws the number or bullet itself.
    for (auto& run : block.runs) {
        // The marker is cut from the first run that holds text, and never more than that run has.
        if (run.anchor >= 0) continue;
        run.text.erase(0, std::min(marker.bytes, run.text.size()));
        break;
    }
    x.StartElement("li");
    AnchorSpans(x, block.anchors);
    WriteRuns(x, block.runs, true);
}

// Each line's paragraph is already closed, so the innermost element is the stanza's div.
void ChapterWriter::CloseStanza() {
    if (m_inStanza) EndElements(1);
    m_inStanza = false;
}

void ChapterWriter::ClosePre() {
    if (m_inPre) EndElements(1);
    m_inPre = false;
}

// The answer depends on `m_inTable`: a cell that goes on a row is one only while a table is open,
// and is otherwise written like any other paragraph.
bool ChapterWriter::IsTableCell(const Block& block) const {
    return block.kind == Block::Kind::Paragraph &&
           (block.cell == Block::Cell::Table || block.cell == Block::Cell::Row ||
            (m_inTable && block.cell == Block::Cell::Next));
}

void ChapterWriter::CloseTable() {
    if (m_inTable) EndElements(3);  // the cell, the row, the table
    m_inTable = false;
}

// Needs an open file. The inner structures are closed in both directions, because a blockquote
// must wrap them whole and may not begin or end inside one.
void ChapterWriter::SetQuoted(bool quoted) {
    if (quoted == m_inQuote) return;
    CloseTable();
    ClosePre();
    CloseList();
    CloseStanza();
    if (quoted) {
        m_out->StartElement("blockquote");
        m_out->Newline();
    } else {
        EndElements(1);
    }
    m_inQuote = quoted;
}

// `list` refers into the vector, so it is read before the entry is removed.
void ChapterWriter::CloseInnerList() {
    const OpenList& list = m_lists.back();
    EndElements(list.itemOpen ? 2 : 1);  // the last item, the list
    m_lists.pop_back();
}

void ChapterWriter::CloseList() {
    while (!m_lists.empty()) CloseInnerList();
}

void ChapterWriter::EndElements(int count) {
    // Never below <html> and <body>: they close only with the file.
    for (int i = 0; i < count && m_out && m_out->Depth() > 2; ++i) {
        m_out->EndElement();
        m_out->Newline();
    }
}

// Held lines go first, as they may themselves open a file. Links are resolved only after the last
// file is closed and every target's document is known; after a write failure that step is skipped.
bool ChapterWriter::Finish() {
    FlushLines();
    if (m_files.empty() || (m_files.size() == 1 && !m_coverHref.empty())) {
        // A book needs at least one content document besides its cover.
        char name[32];
        std::snprintf(name, sizeof name, "ch%04d", ++m_chapterCount);
        StartFile(name);
    }
    EndFile();
    return !m_failed && ResolveLinksInFiles(m_files, m_targetFiles);
}

}  // namespace pdf2epub
