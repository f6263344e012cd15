// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/ChapterWriter.h"

#include <algorithm>
#include <cmath>

#include "stdutil/ChapterNumber.h"
#include "tools/pdf2epub/LinkTargets.h"
#include "tools/pdf2epub/XmlText.h"

namespace pdf2epub {

namespace {

std::string DocumentHead(const std::string& title, const std::string& language) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"" +
           language + "\" xml:lang=\"" + language + "\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" +
           XmlEscape(title) +
           "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"../style.css\"/>\n</head>\n<body>\n";
}

const char* const kDocumentTail = "</body>\n</html>\n";

}  // namespace

static std::string AnchorSpan(int target) { return "<span id=\"" + TargetId(target) + "\"></span>"; }

std::string RunsToXhtml(const std::vector<TextRun>& runs, bool keepBold) {
    std::string out;
    int openLink = -1;
    for (auto& run : runs) {
        if (run.anchor >= 0) {
            out += AnchorSpan(run.anchor);
            continue;
        }
        if (run.link != openLink) {
            if (openLink >= 0) out += "</a>";
            if (run.link >= 0) out += PendingLinkTag(run.link);
            openLink = run.link;
        }
        bool bold = keepBold && run.bold;
        // Spaces stay outside the style tags so words never glue together.
        size_t begin = run.text.find_first_not_of(' ');
        if (begin == std::string::npos) {
            out += XmlEscape(run.text);
            continue;
        }
        size_t end = run.text.find_last_not_of(' ') + 1;
        const char* script = run.script > 0 ? "sup" : run.script < 0 ? "sub" : nullptr;
        out += run.text.substr(0, begin);
        if (bold) out += "<b>";
        if (run.italic) out += "<i>";
        if (script) out += std::string("<") + script + ">";
        out += XmlEscape(run.text.substr(begin, end - begin));
        if (script) out += std::string("</") + script + ">";
        if (run.italic) out += "</i>";
        if (bold) out += "</b>";
        out += run.text.substr(end);
    }
    if (openLink >= 0) out += "</a>";
    return out;
}

ChapterWriter::ChapterWriter(std::string scratchDir, std::string title, std::string language, size_t maxFileBytes)
    : m_dir(std::move(scratchDir)),
      m_title(std::move(title)),
      m_language(std::move(language)),
      m_maxBytes(maxFileBytes) {}

ChapterWriter::~ChapterWriter() {
    if (m_file) std::fclose(m_file);
}

void ChapterWriter::Write(const std::string& s) {
    if (!m_file) return;
    if (std::fwrite(s.data(), 1, s.size(), m_file) != s.size()) m_failed = true;
    m_bytes += s.size();
}

void ChapterWriter::StartFile(const std::string& name) {
    EndFile();
    ContentFile f;
    f.id = name;
    f.href = "text/" + name + ".xhtml";
    f.filePath = m_dir + "/" + name + ".xhtml";
    m_file = std::fopen(f.filePath.c_str(), "wb");
    if (!m_file) m_failed = true;
    m_files.push_back(std::move(f));
    m_bytes = 0;
    m_hasBody = false;
    Write(DocumentHead(m_title, m_language));
}

void ChapterWriter::EndFile() {
    if (!m_file) return;
    CloseTable();
    ClosePre();
    CloseList();
    CloseStanza();
    SetQuoted(false);
    Write(kDocumentTail);
    if (std::fclose(m_file) != 0) m_failed = true;
    m_file = nullptr;
}

void ChapterWriter::Cover(const PlacedImage& image) {
    if (!m_coverHref.empty() || image.href.empty()) return;
    m_coverHref = image.href;
    // The cover page comes first in reading order, before any chapter.
    std::FILE* keep = m_file;
    m_file = nullptr;
    ContentFile f{"cover", "text/cover.xhtml", m_dir + "/cover.xhtml"};
    m_file = std::fopen(f.filePath.c_str(), "wb");
    if (!m_file) m_failed = true;
    Write(DocumentHead(m_title, m_language));
    Write("<div class=\"cover\"><img src=\"../" + XmlEscape(image.href) + "\" alt=\"" + XmlEscape(m_title) +
          "\"/></div>\n");
    Write(kDocumentTail);
    if (m_file && std::fclose(m_file) != 0) m_failed = true;
    m_file = keep;
    m_files.insert(m_files.begin(), std::move(f));
}

void ChapterWriter::Emit(Block block) {
    // Lines ended by line breaks are held until their run ends: three or more make a stanza.
    bool paragraph = block.kind == Block::Kind::Paragraph && block.marker.kind == ListMarker::Kind::None;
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

void ChapterWriter::FlushLines() {
    bool stanza = m_lines.size() >= kMinStanzaLines;
    for (auto& line : m_lines) WriteBlock(std::move(line), stanza);
    m_lines.clear();
    CloseStanza();
}

void ChapterWriter::WriteBlock(Block block, bool stanzaLine) {
    bool chapterStart = block.kind == Block::Kind::Heading && block.level <= 2 && m_hasBody;
    const bool cell = IsTableCell(block);
    if (!m_file || chapterStart ||
        (m_bytes >= m_maxBytes && !(m_inTable && cell && block.cell != Block::Cell::Table))) {
        char name[32];
        std::snprintf(name, sizeof name, "ch%04d", ++m_chapterCount);
        StartFile(name);
    }
    if (!cell) CloseTable();
    SetQuoted(block.quoted);
    if (!block.preformatted) ClosePre();
    if (block.marker.kind == ListMarker::Kind::None || block.kind != Block::Kind::Paragraph) CloseList();
    if (!stanzaLine) CloseStanza();
    // Where each link target lands, for the links to it.
    for (int target : block.anchors) m_targetFiles[target] = m_files.back().href;
    for (auto& run : block.runs)
        if (run.anchor >= 0) m_targetFiles[run.anchor] = m_files.back().href;
    std::string anchors;
    for (int target : block.anchors) anchors += AnchorSpan(target);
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
        if (!number.empty())
            m_toc.back().title = number + ": " + text;
        else
            m_toc.push_back(TocEntry{level, text, m_files.back().href + "#" + id});
        std::string tag = std::string("h") + std::to_string(level);
        Write("<" + tag + " id=\"" + id + "\">" + anchors + RunsToXhtml(block.runs, false) + "</" + tag + ">\n");
        break;
    }
    case Block::Kind::Paragraph:
        if (IsTableCell(block)) {  // asked again: a change of quoting closes the table
            // A row whose table was closed (by text the record did not match) begins a table again.
            if (block.cell == Block::Cell::Table || !m_inTable) {
                CloseTable();
                Write("<table>\n<tr>\n<td>");
                m_inTable = true;
            } else {
                Write(block.cell == Block::Cell::Row ? "</td>\n</tr>\n<tr>\n<td>" : "</td>\n<td>");
            }
            Write(anchors + RunsToXhtml(block.runs, true));
        } else if (block.preformatted) {
            // Lines of preformatted text stay lines of one element.
            Write((m_inPre ? "\n" : "<pre>") + anchors + RunsToXhtml(block.runs, true));
            m_inPre = true;
        } else if (block.marker.kind != ListMarker::Kind::None) {
            WriteListItem(block, anchors);
        } else if (stanzaLine) {
            if (!m_inStanza) Write(block.spaceBefore ? "<div class=\"stanza break\">\n" : "<div class=\"stanza\">\n");
            m_inStanza = true;
            Write("<p class=\"line\">" + anchors + RunsToXhtml(block.runs, true) + "</p>\n");
        } else {
            Write(std::string("<p") + (block.spaceBefore ? " class=\"break\"" : "") + ">" + anchors +
                  RunsToXhtml(block.runs, true) + "</p>\n");
        }
        m_hasBody = true;
        break;
    case Block::Kind::Image: {
        std::string style;
        if (block.widthPercent < 100)
            style = " style=\"width:" + std::to_string(static_cast<int>(block.widthPercent)) + "%\"";
        Write("<div class=\"image\">" + anchors + "<img src=\"../" + XmlEscape(block.imageHref) + "\" alt=\"\"" +
              style + "/></div>\n");
        m_hasBody = true;
        break;
    }
    }
}

void ChapterWriter::WriteListItem(Block& block, const std::string& anchors) {
    const ListMarker& marker = block.marker;
    bool numbered = marker.kind == ListMarker::Kind::Numbered;
    const size_t depth = static_cast<size_t>(std::max(1, block.listDepth));
    while (m_lists.size() > depth) CloseInnerList();
    // A list goes on while its kind stays and its numbers count up by one.
    if (m_lists.size() == depth &&
        (m_lists.back().kind != marker.kind || (numbered && marker.number != m_lists.back().next)))
        CloseInnerList();
    while (m_lists.size() < depth) {
        // A list inside another sits in an item of it.
        if (!m_lists.empty() && !m_lists.back().itemOpen) Write("<li>");
        if (!m_lists.empty()) m_lists.back().itemOpen = true;
        bool opensNumbered = numbered && m_lists.size() + 1 == depth;
        if (!opensNumbered)
            Write("<ul>\n");
        else if (marker.number == 1)
            Write("<ol>\n");
        else
            Write("<ol start=\"" + std::to_string(marker.number) + "\">\n");
        m_lists.push_back(
            OpenList{opensNumbered ? ListMarker::Kind::Numbered : ListMarker::Kind::Bulleted, marker.number, false});
    }
    OpenList& list = m_lists.back();
    if (list.itemOpen) Write("</li>\n");
    list.next = marker.number + 1;
    list.itemOpen = true;
    // The list draws the number or bullet itself.
    for (auto& run : block.runs) {
        if (run.anchor >= 0) continue;
        run.text.erase(0, std::min(marker.bytes, run.text.size()));
        break;
    }
    Write("<li>" + anchors + RunsToXhtml(block.runs, true));
}

void ChapterWriter::CloseStanza() {
    if (m_inStanza) Write("</div>\n");
    m_inStanza = false;
}

void ChapterWriter::ClosePre() {
    if (m_inPre) Write("</pre>\n");
    m_inPre = false;
}

bool ChapterWriter::IsTableCell(const Block& block) const {
    return block.kind == Block::Kind::Paragraph &&
           (block.cell == Block::Cell::Table || block.cell == Block::Cell::Row ||
            (m_inTable && block.cell == Block::Cell::Next));
}

void ChapterWriter::CloseTable() {
    if (m_inTable) Write("</td>\n</tr>\n</table>\n");
    m_inTable = false;
}

void ChapterWriter::SetQuoted(bool quoted) {
    if (quoted == m_inQuote) return;
    CloseTable();
    ClosePre();
    CloseList();
    CloseStanza();
    Write(quoted ? "<blockquote>\n" : "</blockquote>\n");
    m_inQuote = quoted;
}

void ChapterWriter::CloseInnerList() {
    const OpenList& list = m_lists.back();
    if (list.itemOpen) Write("</li>\n");
    Write(list.kind == ListMarker::Kind::Numbered ? "</ol>\n" : "</ul>\n");
    m_lists.pop_back();
}

void ChapterWriter::CloseList() {
    while (!m_lists.empty()) CloseInnerList();
}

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
