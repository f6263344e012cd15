// SPDX-License-Identifier: GPL-3.0-or-later
// Undoes the pagination: joins the lines of each paragraph across line and page
// breaks (mending words hyphenated at a line end), tells headings from body text by
// font size, and puts each image where it stood in the text.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "tools/pdf2epub/Block.h"
#include "tools/pdf2epub/LayoutProfile.h"

namespace pdf2epub {

class FlowBuilder {
public:
    FlowBuilder(const LayoutProfile& profile, BlockSink& sink) : m_profile(profile), m_sink(sink) {}

    // `wordsLearnt`: the page's words were learnt already (LearnWords of each of its lines),
    // so they are not gone through again.
    void AddPage(const PageContent& page, bool wordsLearnt = false);
    void Finish();

    // Words of the document, remembered to decide whether a line-end hyphen is part of
    // the word ("well-known") or only splits it ("inter-" "esting").
    void LearnWords(const std::string& text);
    const std::unordered_set<std::string>& KnownWords() const { return m_words; }

private:
    void AddLine(const TextLine& line, const PageContent& page);
    void AddImage(const PlacedImage& image, const PageContent& page);
    // How `line` follows `prev`: in the same paragraph, after a line break, or in a new paragraph.
    enum class Split { None, Line, Paragraph };
    Split SplitBefore(const TextLine& prev, const TextLine& line, bool samePage, const PageContent& page) const;
    void AppendLine(const TextLine& line);
    void Close();

    const LayoutProfile& m_profile;
    BlockSink& m_sink;
    std::optional<Block> m_open;
    TextLine m_prevLine;  // geometry of the open block's last line
    int m_prevPage = -1;
    double m_listTextX = -1;  // where the text of the open list item starts
    std::string m_lastImageHash;
    bool m_lastWasImage = false;
    bool m_emittedAny = false;
    std::unordered_set<std::string> m_words;
};

// Decides how the text of two lines joins: the text of the first line is changed in
// place when a hyphen at its end must go; returns the separator to insert ("" or " ").
std::string JoinSeparator(std::string& before, const std::string& after,
                          const std::unordered_set<std::string>& knownWords);

}  // namespace pdf2epub
