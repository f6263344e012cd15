// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving the settings record and the window placement over an in-memory store.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "settings/Options.h"

namespace {

// Records what the placement functions do to the window.
class FakeWindow : public IMainWindowView {
public:
    bool maximized = false;
    WindowRect rect;
    // Each call is kept as text in the order it was made, so a test that compares the whole vector
    // also notices a missing, extra or misplaced call.
    std::vector<std::string> calls;

    bool IsMaximized() const override { return maximized; }
    WindowRect GetOuterRect() const override { return rect; }
    void MoveAndSize(int32_t x, int32_t y, int32_t width, int32_t height) override {
        // Position and size, not the far corner: a window from 100,50 to 800,450 is recorded as
        // "move 100,50 700x400".
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                        std::to_string(height));
    }
    void SetSize(int32_t width, int32_t height) override {
        calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    void ShowMaximized() override { calls.push_back("maximize"); }
};

// Gives every test its own settings object behind g_pOptions.
class OptionsTest : public ::testing::Test {
protected:
    // LoadOptions and SaveOptions take only the store and reach the settings through this global,
    // so it has to be set before either is called.
    void SetUp() override { g_pOptions = new COptions; }
    void TearDown() override {
        // A test may already have deleted the object and left the pointer null; deleting null does
        // nothing.
        delete g_pOptions;
        g_pOptions = nullptr;
    }
};

TEST_F(OptionsTest, EmptyStoreGivesDefaults) {
    MemoryProfileStore store;
    // The expected path follows the machine's own HOME, so the test holds whether it is set, empty
    // or missing; the last two give "/".
    const char* home = std::getenv("HOME");
    LoadOptions(store);
    EXPECT_EQ(g_pOptions->m_strOutputPath, home && *home ? home : "/");
    EXPECT_EQ(g_pOptions->m_nPageWidth, 210);
    EXPECT_EQ(g_pOptions->m_nPageHeight, 297);
    // Loading only reads: defaults that were filled in are not written back to the store.
    EXPECT_TRUE(store.m_strings.empty());
    EXPECT_TRUE(store.m_ints.empty());
}

TEST_F(OptionsTest, DefaultOutputPathIsTheHomeFolder) {
    const char* old = std::getenv("HOME");
    // The value is copied because the pointer from getenv may no longer be valid once setenv or
    // unsetenv changes the variable.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("HOME", "/home/reader", 1);
    EXPECT_EQ(DefaultOutputPath(), "/home/reader");
    ::unsetenv("HOME");
    EXPECT_EQ(DefaultOutputPath(), "/");
    // HOME is unset at this point, so there is something to put back only if it was set before the
    // test.
    if (saved) ::setenv("HOME", saved->c_str(), 1);
}

struct StoredOptionsCase {
    const char* name;
    std::string outputPath;
    int32_t width;
    int32_t height;
};

const StoredOptionsCase kStoredOptionsCases[] = {
    {"ordinary", "/home/u/Books out", 148, 210},
    {"empty output folder is kept", "", 210, 297},
    {"smallest page", "/out", 26, 26},
    {"largest page", "/out", 1500, 1500},
    {"landscape", "/out", 297, 210},
};

TEST_F(OptionsTest, StoredValuesRoundTripUnchanged) {
    for (const StoredOptionsCase& c : kStoredOptionsCases) {
        MemoryProfileStore first;
        g_pOptions->m_strOutputPath = c.outputPath;
        g_pOptions->m_nPageWidth = c.width;
        g_pOptions->m_nPageHeight = c.height;
        SaveOptions(first);
        // The key names are part of what is checked: at() throws when a key is missing, which
        // fails the test.
        EXPECT_EQ(first.m_strings.at("OutputPath"), c.outputPath) << c.name;
        EXPECT_EQ(first.m_ints.at("PageWidth"), c.width) << c.name;
        EXPECT_EQ(first.m_ints.at("PageHeight"), c.height) << c.name;

        // A fresh object takes the place of the one just saved, so the values compared below can
        // only have come from the store.
        delete g_pOptions;
        g_pOptions = new COptions;
        LoadOptions(first);
        EXPECT_EQ(g_pOptions->m_strOutputPath, c.outputPath) << c.name;
        EXPECT_EQ(g_pOptions->m_nPageWidth, c.width) << c.name;
        EXPECT_EQ(g_pOptions->m_nPageHeight, c.height) << c.name;
    }
}

struct StoredPageCase {
    const char* name;
    std::optional<int32_t> width;  // nullopt: not in the store
    std::optional<int32_t> height;
    int32_t expectedWidth;
    int32_t expectedHeight;
};

// A page with a side out of range goes back to A4 as a whole, whichever side it was.
const StoredPageCase kStoredPageCases[] = {
    {"both at the lower bound", 26, 26, 26, 26},
    {"both at the upper bound", 1500, 1500, 1500, 1500},
    {"width one below the range", 25, 297, 210, 297},
    {"height one above the range", 148, 1501, 210, 297},
    {"width 5000", 5000, 100, 210, 297},
    {"zero", 0, 0, 210, 297},
    {"negative height", 148, -5, 210, 297},
    {"largest integer", INT32_MAX, 297, 210, 297},
    {"smallest integer", 148, INT32_MIN, 210, 297},
    {"only a width, in range", 148, std::nullopt, 148, 297},
    {"only a height, out of range", std::nullopt, 2000, 210, 297},
};

TEST_F(OptionsTest, StoredPageOutOfRangeIsReplacedByTheDefault) {
    for (const StoredPageCase& c : kStoredPageCases) {
        MemoryProfileStore store;
        // A side without a value is left out of the store altogether, which differs from storing
        // 0: a missing height becomes 297 and keeps the width of 148, while a stored 0 rejects the
        // page.
        if (c.width) store.WriteInt("PageWidth", *c.width);
        if (c.height) store.WriteInt("PageHeight", *c.height);
        // A valid folder is stored beside each page to show that rejecting the page leaves the
        // other setting alone.
        store.WriteString("OutputPath", "/out");
        // One settings object serves all rows, so a load must replace what the row before left:
        // 1500 x 1500 is followed by a row that expects 210 x 297.
        LoadOptions(store);
        EXPECT_EQ(g_pOptions->m_nPageWidth, c.expectedWidth) << c.name;
        EXPECT_EQ(g_pOptions->m_nPageHeight, c.expectedHeight) << c.name;
        EXPECT_EQ(g_pOptions->m_strOutputPath, "/out") << c.name;
    }
}

TEST_F(OptionsTest, WithoutSettingsObjectNothingHappens) {
    // Both functions must return without touching the null pointer, and saving must not write
    // defaults in place of the missing settings.
    delete g_pOptions;
    g_pOptions = nullptr;
    MemoryProfileStore store;
    LoadOptions(store);
    SaveOptions(store);
    EXPECT_TRUE(store.m_strings.empty());
    EXPECT_TRUE(store.m_ints.empty());
}

struct PlacementCase {
    const char* name;
    std::vector<std::pair<std::string, int32_t>> stored;
    // Order matters: the move or size call comes before "maximize".
    std::vector<std::string> expectedCalls;
};

// Sizes are differences of the stored edges, taken before a negative corner is moved to 0. Left -8
// and Right 592 give a width of 600, Top -30 and Bottom 370 a height of 400, hence "move 0,0
// 600x400". Without a usable rectangle the window only gets the size 602x350 and no position.
const PlacementCase kPlacementCases[] = {
    {"nothing stored", {}, {"size 602x350"}},
    {"a rectangle", {{"Left", 100}, {"Top", 50}, {"Right", 800}, {"Bottom", 450}}, {"move 100,50 700x400"}},
    {"a rectangle, maximized",
     {{"Left", 100}, {"Top", 50}, {"Right", 800}, {"Bottom", 450}, {"Maximized", 1}},
     {"move 100,50 700x400", "maximize"}},
    {"maximized, no rectangle", {{"Maximized", 1}}, {"size 602x350", "maximize"}},
    {"Right 0 means no rectangle", {{"Left", 10}, {"Top", 20}, {"Bottom", 300}}, {"size 602x350"}},
    {"negative Left and Top move to 0 and keep the size",
     {{"Left", -8}, {"Top", -30}, {"Right", 592}, {"Bottom", 370}},
     {"move 0,0 600x400"}},
    {"negative Left only", {{"Left", -1920}, {"Top", 40}, {"Right", -1000}, {"Bottom", 540}}, {"move 0,40 920x500"}},
    {"negative Left with Right 0 is still no rectangle", {{"Left", -8}, {"Top", 5}, {"Bottom", 300}}, {"size 602x350"}},
};

TEST(WindowPlacement, LoadCases) {
    for (const PlacementCase& c : kPlacementCases) {
        MemoryProfileStore store;
        for (const auto& [name, value] : c.stored) store.WriteInt(name, value);
        FakeWindow window;
        LoadWindowPlacement(store, window);
        EXPECT_EQ(window.calls, c.expectedCalls) << c.name;
    }
}

TEST(WindowPlacement, SaveWhenNotMaximizedWritesTheRectangle) {
    MemoryProfileStore store;
    // An earlier maximized state is in the store, so saving has to overwrite it with 0 and not
    // merely leave the key out.
    store.WriteInt("Maximized", 1);
    FakeWindow window;
    window.rect = {-4, 10, 700, 420};
    SaveWindowPlacement(store, window);
    // The left edge is stored as it is, -4; negative positions are corrected on loading only.
    EXPECT_EQ(store.m_ints, (std::map<std::string, int32_t>{
                                {"Maximized", 0}, {"Left", -4}, {"Top", 10}, {"Right", 700}, {"Bottom", 420}}));

    FakeWindow restored;
    LoadWindowPlacement(store, restored);
    // The width is 700 - (-4) = 704 and the height 420 - 10 = 410, with the left edge then moved
    // to 0.
    EXPECT_EQ(restored.calls, std::vector<std::string>{"move 0,10 704x410"});
}

TEST(WindowPlacement, SaveWhenMaximizedKeepsTheEarlierRectangle) {
    MemoryProfileStore store;
    for (const auto& [name, value] :
         {std::pair<const char*, int32_t>{"Left", 1}, {"Top", 2}, {"Right", 303}, {"Bottom", 204}})
        store.WriteInt(name, value);
    FakeWindow window;
    window.maximized = true;
    // These are the bounds of the maximized window. Were they saved, the earlier rectangle would
    // be lost and the window could not return to it.
    window.rect = {0, 0, 1920, 1080};
    SaveWindowPlacement(store, window);
    EXPECT_EQ(store.m_ints, (std::map<std::string, int32_t>{
                                {"Maximized", 1}, {"Left", 1}, {"Top", 2}, {"Right", 303}, {"Bottom", 204}}));

    FakeWindow restored;
    LoadWindowPlacement(store, restored);
    // The size comes from the kept edges: 303 - 1 = 302 and 204 - 2 = 202.
    EXPECT_EQ(restored.calls, (std::vector<std::string>{"move 1,2 302x202", "maximize"}));
}

TEST(MemoryStore, ReadsDefaultsUntilWritten) {
    MemoryProfileStore store;
    EXPECT_EQ(store.GetString("OutputPath", "def"), "def");
    EXPECT_EQ(store.GetInt("PageWidth", 7), 7);
    // Asking for a missing key returns the caller's default without creating an entry.
    EXPECT_FALSE(store.Has("OutputPath"));
    // An empty string counts as a stored value, so it is returned below instead of the default; an
    // empty output folder survives loading because of this.
    store.WriteString("OutputPath", "");
    store.WriteInt("PageWidth", -3);
    EXPECT_EQ(store.GetString("OutputPath", "def"), "");
    EXPECT_EQ(store.GetInt("PageWidth", 7), -3);
    EXPECT_TRUE(store.Has("OutputPath"));
    EXPECT_TRUE(store.Has("PageWidth"));
}

}  // namespace
