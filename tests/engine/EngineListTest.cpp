// SPDX-License-Identifier: GPL-3.0-or-later
// The job list: supported files, adding, reading, removing and job state events.
#include <gtest/gtest.h>

#include "tests/support/TestEngine.h"

namespace {

// Exercises the engine's job list without starting a batch. A path is checked against the source
// extension list, appended, read back by index and removed again. IsSupportedFile and AddItem have
// to agree, so each row of the support table goes through both on a fresh engine. Jobs are
// addressed by position alone, which is why removal shifts the later ones, and a state change
// reaches the callback as a text such as I0,5 for job 0 finished.
struct SupportCase {
    const char* extensions;
    const char* path;
    bool supported;
};

const SupportCase kSupportCases[] = {
    {"mobi", "/books/a.mobi", true},
    {"mobi", "/books/a.MOBI", true},
    {"mobi", "/books/a.Mobi", true},
    {"mobi", "/books/a.mobi.bak", false},
    {"mobi", "/books/a.", false},
    {"mobi", "/books/a", false},
    {"mobi", "/books.mobi/a", false},  // the last dot of the whole path counts
    {"mobi", "a.mobi", true},
    {"mobi;prc", "/books/a.PRC", true},
    {"mobi;prc", "/books/a.mobi", true},
    {"mobi;prc", "/books/a.txt", false},
    {"MOBI", "/books/a.MOBI", false},  // only the extension is lower-cased
    {"MOBI", "/books/a.mobi", false},
    {"", "/books/a", true},
    {"", "/books/a.txt", true},
};

TEST(EngineList, IsSupportedFileFollowsTheExtensionList) {
    for (const SupportCase& c : kSupportCases) {
        TestEngine engine;
        engine.sourceExtensions = c.extensions;
        EXPECT_EQ(engine.IsSupportedFile(c.path), c.supported) << "list \"" << c.extensions << "\", path " << c.path;
        // On a fresh engine the first accepted path gets index 0; a refused one gives -1 and must
        // leave the count at 0.
        EXPECT_EQ(engine.AddItem(c.path), c.supported ? 0 : -1) << c.path;
        EXPECT_EQ(engine.GetItemCount(), c.supported ? 1 : 0) << c.path;
    }
}

TEST(EngineList, AddItemAppendsInOrderAndKeepsDuplicates) {
    TestEngine engine;
    EXPECT_EQ(engine.AddItem("/b/one.mobi"), 0);
    EXPECT_EQ(engine.AddItem("/b/two.mobi"), 1);
    EXPECT_EQ(engine.AddItem("/b/one.mobi"), 2);
    EXPECT_EQ(engine.AddItem("/b/three.txt"), -1);
    ASSERT_EQ(engine.GetItemCount(), 3);

    ConvertItem item = engine.GetItem(1);
    EXPECT_EQ(item.strSource, "/b/two.mobi");
    EXPECT_EQ(item.strOutput, "");
    EXPECT_EQ(item.nState, STATE_NONE);
    EXPECT_EQ(engine.GetItem(2).strSource, "/b/one.mobi");
}

TEST(EngineList, OutOfRangeIndexesChangeNothing) {
    TestEngine engine;
    EventLog log;
    engine.SetCallback(&EventLog::Callback, &log);
    for (const char* path : {"/b/0.mobi", "/b/1.mobi", "/b/2.mobi"}) engine.AddItem(path);

    // Three jobs make 0 to 2 the valid indexes, so -1 and 3 are the nearest ones outside.
    for (int32_t index : {-1, 3, 100}) {
        ConvertItem item = engine.GetItem(index);
        EXPECT_EQ(item.strSource, "") << index;
        EXPECT_EQ(item.strOutput, "") << index;
        EXPECT_EQ(item.nState, STATE_NONE) << index;
        engine.SetItemState(index, STATE_FINISHED);
        engine.RemoveItem(index);
    }
    engine.RemoveItem(5);
    EXPECT_EQ(engine.GetItemCount(), 3);
    // The callback was set before the jobs were added, so an event from AddItem would show up here
    // too.
    EXPECT_TRUE(log.Texts().empty());
}

TEST(EngineList, RemoveItemClosesTheGapAndClearEmptiesTheList) {
    TestEngine engine;
    for (const char* path : {"/b/0.mobi", "/b/1.mobi", "/b/2.mobi"}) engine.AddItem(path);
    // Removing job 0 moves the later jobs down by one, so an index kept from before now names a
    // different job.
    engine.RemoveItem(0);
    ASSERT_EQ(engine.GetItemCount(), 2);
    EXPECT_EQ(engine.GetItem(0).strSource, "/b/1.mobi");
    EXPECT_EQ(engine.GetItem(1).strSource, "/b/2.mobi");

    engine.ClearItems();
    EXPECT_EQ(engine.GetItemCount(), 0);
    EXPECT_EQ(engine.AddItem("/b/3.mobi"), 0);
}

TEST(EngineList, SetItemStateStoresThenRaisesOneEvent) {
    TestEngine engine;
    EventLog log;
    engine.AddItem("/b/0.mobi");
    engine.AddItem("/b/1.mobi");

    engine.SetItemState(1, STATE_FAILED);  // no callback yet: stored, nothing raised
    EXPECT_EQ(engine.GetItem(1).nState, STATE_FAILED);

    engine.SetCallback(&EventLog::Callback, &log);
    int32_t seenInCallback = -1;
    log.onEvent = [&](int32_t, int32_t index, int32_t) { seenInCallback = engine.GetItem(index).nState; };
    engine.SetItemState(0, STATE_FINISHED);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"0 finished"});
    EXPECT_EQ(seenInCallback, STATE_FINISHED);  // stored before the event, lock released
}

TEST(EngineList, NewEngineIsIdle) {
    TestEngine engine;
    EXPECT_EQ(engine.GetState(), STATE_NONE);
    EXPECT_EQ(engine.GetItemCount(), 0);
    EXPECT_FALSE(engine.IsWorkerActive());
}

}  // namespace
