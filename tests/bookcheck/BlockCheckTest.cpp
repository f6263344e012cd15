// SPDX-License-Identifier: GPL-3.0-or-later
// The check's count of blocks through MobiEpubEng with the real tools and a Pdf2Epub stand-in:
// a play set as a table of speaker and speech, with line breaks inside the speeches and stage
// directions in rows whose speaker cell is empty. An EPUB without its line breaks, or without
// its empty cells, finishes with the figure that shows it and a warning that names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pipeline/MobiEpubEng.h"
#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

int32_t AnswerReplace(void*, int32_t, int32_t, int32_t) { return 1; }

constexpr int kSpeeches = 12;
constexpr int kLinesPerSpeech = 4;  // three line breaks in each speech
constexpr int kDirections = 5;      // rows with an empty speaker cell

std::string PlayHtml() {
    std::string html = "<html><head></head><body><h2>Act One</h2><table>";
    for (int s = 0; s < kSpeeches; ++s) {
        html += "<tr><td>SPEAKER" + std::to_string(s % 3) + "</td><td>";
        for (int line = 0; line < kLinesPerSpeech; ++line) {
            if (line > 0) html += "<br/>";
            html += "Speech " + std::to_string(s) + " line " + std::to_string(line) + " ends w" + std::to_string(s) +
                    "x" + std::to_string(line);
        }
        html += "</td></tr>";
        if (s % 2 == 1 && s / 2 < kDirections)
            html += "<tr><td></td><td><i>Direction " + std::to_string(s) + ": they cross the stage</i></td></tr>";
    }
    return html + "</table><p>The end.</p></body></html>";
}

class BlockCheckTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_root / "out");
        fs::create_directories(m_root / "data");
        testsupport::MobiBook book;
        book.title = "A Play";
        book.html = PlayHtml();
        ASSERT_TRUE(testsupport::WriteMobiFile(m_root / "play.mobi", book));
    }

    ConvertItem Convert() {
        MobiEpubEng engine;
        engine.SetCallback(&AnswerReplace, nullptr);
        engine.SetParallelJobs(1);
        engine.AddItem(m_root / "play.mobi");
        engine.SetOutputFolder(m_root / "out");
        EXPECT_TRUE(engine.Start());
        engine.WaitForWorker();
        const ConvertItem item = engine.GetItem(0);
        std::printf("%s: %s\n", std::getenv("TW_DAMAGE"), item.strWarning.c_str());
        return item;
    }

    TempDir m_root{"blockcheck"};
    EnvGuard m_data{"XDG_DATA_HOME", m_root / "data"};
};

// The figures of one kind of block as the engine carries them to the front ends.
CheckFigures::BlockFigure Block(const ConvertItem& item, BlockKind kind) {
    for (const CheckFigures::BlockFigure& block : item.check.blocks)
        if (block.key == BlockKindKey(kind)) return block;
    return {};
}

TEST_F(BlockCheckTest, AnEpubWithoutItsLineBreaksWarnsWithTheirCount) {
    EnvGuard damage("TW_DAMAGE", "linebreaks");
    const ConvertItem item = Convert();
    ASSERT_EQ(item.nState, STATE_FINISHED) << item.strReason;
    ASSERT_TRUE(item.check.bChecked) << item.strWarning;
    constexpr int breaks = kSpeeches * (kLinesPerSpeech - 1);
    EXPECT_EQ(Block(item, BLOCK_LINE_BREAK).nBook, breaks);
    EXPECT_EQ(Block(item, BLOCK_LINE_BREAK).nKept, 0);
    EXPECT_EQ(item.check.nWordsFound, item.check.nBookWords);  // the words are all there
    EXPECT_TRUE(item.bWarning);
    EXPECT_NE(item.strWarning.find("all text"), std::string::npos) << item.strWarning;
    EXPECT_NE(item.strWarning.find(std::to_string(breaks) + " line breaks lost"), std::string::npos) << item.strWarning;
}

TEST_F(BlockCheckTest, AnEpubWithoutItsEmptyCellsWarnsWithTheirCount) {
    EnvGuard damage("TW_DAMAGE", "emptycells");
    const ConvertItem item = Convert();
    ASSERT_EQ(item.nState, STATE_FINISHED) << item.strReason;
    ASSERT_TRUE(item.check.bChecked) << item.strWarning;
    constexpr int cells = 2 * (kSpeeches + kDirections);
    EXPECT_EQ(Block(item, BLOCK_CELL).nBook, cells);
    // The stand-in took every empty cell, so at least those of the directions are missing.
    const int64_t kept = Block(item, BLOCK_CELL).nKept;
    EXPECT_LE(kept, cells - kDirections);
    EXPECT_TRUE(item.bWarning);
    EXPECT_NE(item.strWarning.find(std::to_string(cells - kept) + " table cells lost"), std::string::npos)
        << item.strWarning;
}

}  // namespace
