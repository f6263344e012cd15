// SPDX-License-Identifier: GPL-3.0-or-later
// Batches that convert several books at once: each job's own state sequence, the end of
// the batch after the last job, stops, replace questions, shared output names, and an
// engine destroyed from one of its own callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "tests/support/TestSupport.h"
#include "tests/support/TestEngine.h"
#include "platform/CoreSlots.h"

namespace {

using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

// The states each job went through, from the item events of a batch.
// Each job's states in the order its events came ("3 running" is job 3 reaching STATE_RUNNING).
std::map<int, std::vector<int>> StatesByJob(const Texts& events) {
    std::map<int, std::vector<int>> states;
    for (const std::string& event : events) {
        const size_t space = event.find(' ');
        if (space == 0 || space == std::string::npos || event.find_first_not_of("0123456789") != space) continue;
        for (int32_t state = STATE_NONE; state <= STATE_FAILED; ++state)
            if (event.substr(space + 1) == StateName(state)) states[std::stoi(event.substr(0, space))].push_back(state);
    }
    return states;
}

size_t Position(const Texts& events, const std::string& event) {
    return static_cast<size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

// An output file that is there before the batch.
void WriteOutput(const std::string& path) { testsupport::WriteFile(path, "existing"); }

// Counts the jobs inside Convert at once and remembers the most there ever were.
class Overlap {
public:
    void Enter() {
        int now = ++m_inside;
        int seen = m_most.load();
        while (now > seen && !m_most.compare_exchange_weak(seen, now)) {
        }
    }
    void Leave() { --m_inside; }
    int Most() const { return m_most.load(); }
    // Waits (briefly) until count jobs are inside at once.
    bool WaitFor(int count) const {
        for (int i = 0; i < 2000 && m_inside.load() < count; ++i) std::this_thread::sleep_for(1ms);
        return m_inside.load() >= count;
    }

private:
    std::atomic<int> m_inside{0};
    std::atomic<int> m_most{0};
};

struct ParallelCase {
    int32_t slots;
    std::vector<int> delaysMs;  // each job's time in Convert
    std::vector<bool> results;  // what each job's Convert returns
};

TEST(ParallelBatch, EveryJobRunsItsOwnSequenceAndTheEndComesLast) {
    const ParallelCase cases[] = {
        {2, {60, 5, 30, 10, 20}, {true, true, false, true, true}},
        {3, {5, 50, 20, 40, 10, 30, 5}, {true, false, true, true, true, false, true}},
        {3, {10, 10}, {true, true}},  // fewer books than slots
    };
    for (const ParallelCase& c : cases) {
        SCOPED_TRACE("slots " + std::to_string(c.slots) + ", jobs " + std::to_string(c.delaysMs.size()));
        TempDir out;
        TestEngine engine;
        engine.SetParallelJobs(c.slots);
        EventLog log;
        Overlap overlap;
        for (size_t i = 0; i < c.delaysMs.size(); ++i) engine.AddItem("/library/book" + std::to_string(i) + ".mobi");
        engine.convert = [&](int, const std::string& source, const std::string& output) {
            size_t i = std::stoul(source.substr(source.find("book") + 4));
            overlap.Enter();
            // The first jobs wait for each other, so that they surely overlap.
            if (static_cast<int32_t>(i) < c.slots)
                overlap.WaitFor(std::min<int>(c.slots, static_cast<int>(c.delaysMs.size())));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delaysMs[i]));
            overlap.Leave();
            if (c.results[i]) WriteOutput(output);
            return static_cast<bool>(c.results[i]);
        };
        engine.SetCallback(&EventLog::Callback, &log);
        engine.SetOutputFolder(out.Path());
        ASSERT_TRUE(engine.Start());
        engine.WaitForWorker();

        Texts events = log.Texts();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "engine running");
        EXPECT_EQ(events.back(), "engine finished");
        EXPECT_EQ(std::count(events.begin(), events.end(), "engine finished"), 1);
        std::map<int, std::vector<int>> states = StatesByJob(events);
        for (size_t i = 0; i < c.delaysMs.size(); ++i) {
            int last = c.results[i] ? STATE_FINISHED : STATE_FAILED;
            EXPECT_EQ(states[static_cast<int>(i)], (std::vector<int>{STATE_WAITING, STATE_RUNNING, last})) << i;
            EXPECT_EQ(engine.GetItem(static_cast<int32_t>(i)).nState, last) << i;
            // Every row is marked waiting before any job starts.
            EXPECT_LT(Position(events, std::to_string(c.delaysMs.size() - 1) + " waiting"),
                      Position(events, std::to_string(i) + " running"));
        }
        EXPECT_EQ(overlap.Most(), std::min<int>(c.slots, static_cast<int>(c.delaysMs.size())));
        EXPECT_EQ(engine.Calls(), static_cast<int>(c.delaysMs.size()));
        EXPECT_EQ(engine.GetState(), STATE_FINISHED);
    }
}

// A stop while two books are being converted: both give up and end as stopped, the books
// not begun end as stopped, and the engine's STATE_STOPPED event comes after all of them.
TEST(ParallelBatch, StopEndsEveryRunningJob) {
    TempDir out;
    TestEngine engine;
    engine.SetParallelJobs(2);
    EventLog log;
    Overlap overlap;
    for (int i = 0; i < 4; ++i) engine.AddItem("/library/book" + std::to_string(i) + ".mobi");
    engine.convert = [&](int, const std::string&, const std::string&) {
        overlap.Enter();
        while (engine.IsRunning()) std::this_thread::sleep_for(1ms);
        overlap.Leave();
        return false;
    };
    engine.SetCallback(&EventLog::Callback, &log);
    engine.SetOutputFolder(out.Path());
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(overlap.WaitFor(2));
    engine.Stop();
    engine.WaitForWorker();

    Texts events = log.Texts();
    std::map<int, std::vector<int>> states = StatesByJob(events);
    EXPECT_EQ(states[0], (std::vector<int>{STATE_WAITING, STATE_RUNNING, STATE_STOPPED}));
    EXPECT_EQ(states[1], (std::vector<int>{STATE_WAITING, STATE_RUNNING, STATE_STOPPED}));
    EXPECT_EQ(states[2], (std::vector<int>{STATE_WAITING, STATE_STOPPED}));
    EXPECT_EQ(states[3], (std::vector<int>{STATE_WAITING, STATE_STOPPED}));
    EXPECT_EQ(events.back(), "engine stopped");
    EXPECT_LT(Position(events, "engine pausing"), Position(events, "0 stopped"));
    EXPECT_EQ(engine.Calls(), 2);
    EXPECT_EQ(engine.GetState(), STATE_STOPPED);
}

// The replace question is asked while another book is being converted, and never two at
// once: the second waits for the first answer.
TEST(ParallelBatch, ReplaceQuestionsComeOneAtATimeWhileOthersRun) {
    TempDir out;
    TestEngine engine;
    engine.SetParallelJobs(3);
    EventLog log;
    log.askAnswer = ANSWER_REPLACE;
    Gate firstMayEnd;
    std::atomic<int> asking{0};
    std::atomic<int> mostAsking{0};
    std::atomic<bool> firstRunningDuringAsk{false};
    std::atomic<bool> firstInside{false};
    for (int i = 0; i < 3; ++i) engine.AddItem("/library/book" + std::to_string(i) + ".mobi");
    WriteOutput(out / "book1.epub");
    WriteOutput(out / "book2.epub");
    log.onEvent = [&](int32_t kind, int32_t, int32_t) {
        if (kind != EVENT_ASK_REPLACE) return;
        int now = ++asking;
        mostAsking.store(std::max(mostAsking.load(), now));
        firstRunningDuringAsk.store(firstRunningDuringAsk.load() || firstInside.load());
        std::this_thread::sleep_for(30ms);
        --asking;
    };
    engine.convert = [&](int, const std::string& source, const std::string& output) {
        if (source.find("book0") != std::string::npos) {
            firstInside.store(true);
            firstMayEnd.Wait();
        }
        WriteOutput(output);
        return true;
    };
    engine.SetCallback(&EventLog::Callback, &log);
    engine.SetOutputFolder(out.Path());
    ASSERT_TRUE(engine.Start());
    // Both questions are answered while book 0 is still being converted.
    for (int i = 0;
         i < 5000 && (engine.GetItem(1).nState != STATE_FINISHED || engine.GetItem(2).nState != STATE_FINISHED); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(engine.GetItem(1).nState, STATE_FINISHED);
    EXPECT_EQ(engine.GetItem(2).nState, STATE_FINISHED);
    firstMayEnd.Open();
    engine.WaitForWorker();

    Texts events = log.Texts();
    EXPECT_EQ(std::count(events.begin(), events.end(), "ask 1"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "ask 2"), 1);
    EXPECT_EQ(mostAsking.load(), 1);
    EXPECT_TRUE(firstRunningDuringAsk.load());
    EXPECT_LT(Position(events, "ask 1"), Position(events, "0 finished"));
    EXPECT_EQ(events.back(), "engine finished");
}

// Two books with one output name never run together, and the later one never replaces
// what the earlier one wrote in the batch, whatever the answer to the replace question.
TEST(ParallelBatch, TheLaterOfTwoBooksWithOneOutputNameFails) {
    for (int32_t slots : {1, 2, 3}) {
        SCOPED_TRACE(slots);
        TempDir out;
        TestEngine engine;
        engine.SetParallelJobs(slots);
        EventLog log;
        log.askAnswer = ANSWER_REPLACE;
        std::mutex lock;
        std::vector<std::string> converted;
        engine.AddItem("/library/a/x.mobi");
        engine.AddItem("/library/b/x.mobi");
        engine.AddItem("/library/c/y.mobi");
        engine.convert = [&](int, const std::string& source, const std::string& output) {
            std::this_thread::sleep_for(20ms);
            std::ofstream(output) << source;
            std::lock_guard<std::mutex> guard(lock);
            converted.push_back(source);
            return true;
        };
        engine.SetCallback(&EventLog::Callback, &log);
        engine.SetOutputFolder(out.Path());
        ASSERT_TRUE(engine.Start());
        engine.WaitForWorker();

        std::sort(converted.begin(), converted.end());
        EXPECT_EQ(converted, (Texts{"/library/a/x.mobi", "/library/c/y.mobi"}));
        EXPECT_EQ(engine.GetItem(0).nState, STATE_FINISHED);
        EXPECT_EQ(engine.GetItem(1).nState, STATE_FAILED);
        EXPECT_EQ(engine.GetFailureReason(1), "another book in this batch has the same output name");
        EXPECT_EQ(engine.GetItem(2).nState, STATE_FINISHED);
        std::ifstream written(out / "x.epub");
        std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "/library/a/x.mobi");
        Texts events = log.Texts();
        EXPECT_EQ(std::count(events.begin(), events.end(), "ask 1"), 0);  // nothing was there before
    }
}

// A front end that deletes the engine from one of its callbacks: the worker threads end
// without touching the freed engine, and no event comes after the deletion.
TEST(ParallelBatch, EngineDestroyedFromItsOwnCallback) {
    struct Watch {
        TestEngine* engine = nullptr;
        std::atomic<bool> deleted{false};
        std::atomic<int> eventsAfter{0};
    };
    static Watch watches[2];
    for (int32_t slots : {1, 2}) {
        SCOPED_TRACE(slots);
        TempDir out;
        auto* engine = new TestEngine;
        engine->SetParallelJobs(slots);
        // One per round, never reused: a detached worker may still look at its own.
        Watch& watch = watches[slots - 1];
        watch.engine = engine;
        for (int i = 0; i < 4; ++i) engine->AddItem("/library/book" + std::to_string(i) + ".mobi");
        engine->convert = [](int, const std::string&, const std::string& output) {
            std::this_thread::sleep_for(10ms);
            std::ofstream(output) << "done";
            return true;
        };
        engine->SetCallback(
            [](void* user, int32_t kind, int32_t index, int32_t value) -> int32_t {
                auto* w = static_cast<Watch*>(user);
                if (w->deleted.load()) {
                    ++w->eventsAfter;
                    return 0;
                }
                if (kind == EVENT_ITEM_STATE && index == 0 && value == STATE_FINISHED) {
                    w->deleted.store(true);
                    delete w->engine;
                }
                return 0;
            },
            &watch);
        engine->SetOutputFolder(out.Path());
        ASSERT_TRUE(engine->Start());
        for (int i = 0; i < 2000 && !watch.deleted.load(); ++i) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(watch.deleted.load());
        // Give detached workers time to misbehave, if they would.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(watch.eventsAfter.load(), 0);
    }
}

// Takes every free slot of folder and says how many there were (given back at once).
int FreeCoreSlots(const std::string& folder) {
    std::vector<platform::CoreSlot> taken;
    for (platform::CoreSlot slot; slot.TryTake(folder);) taken.push_back(std::move(slot));
    return static_cast<int>(taken.size());
}

// A batch has one core slot per book it converts at once; each book being converted holds
// one, the rest are free for its tools; the slots go with the batch.
TEST(ParallelBatch, BooksHoldACoreSlotEachAndLeaveTheRestToTheirTools) {
    struct Case {
        int32_t jobs;
        int books;
        int freeWhileAllRun;
    };
    const Case cases[] = {
        {3, 1, 2},  // a lone book leaves every other core to its tools
        {2, 2, 0},  // as many books as slots: nothing left over
        {3, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", books " + std::to_string(c.books));
        TempDir out;
        TestEngine engine;
        engine.SetParallelJobs(c.jobs);
        for (int i = 0; i < c.books; ++i) engine.AddItem("/library/book" + std::to_string(i) + ".mobi");
        Overlap overlap;
        std::string folder;
        int slots = -1;
        std::atomic<int> free{-1};
        engine.convert = [&](int call, const std::string&, const std::string& output) {
            overlap.Enter();
            overlap.WaitFor(c.books);
            if (call == 0) {
                folder = engine.CoreSlotsFolder();
                slots = platform::CountCoreSlots(folder);
                free = FreeCoreSlots(folder);
            }
            // Nobody leaves before the count was taken.
            for (int i = 0; i < 2000 && free < 0; ++i) std::this_thread::sleep_for(1ms);
            overlap.Leave();
            WriteOutput(output);
            return true;
        };
        engine.SetOutputFolder(out.Path());
        ASSERT_TRUE(engine.Start());
        engine.WaitForWorker();
        EXPECT_EQ(engine.Calls(), c.books);
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(slots, c.jobs);
        EXPECT_EQ(free.load(), c.freeWhileAllRun);
        EXPECT_TRUE(engine.CoreSlotsFolder().empty());
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

TEST(ParallelBatch, DefaultCountIsAtLeastOneAndAtMostTheCores) {
    int32_t count = TomewrightEng::DefaultParallelJobs();
    EXPECT_GE(count, 1);
    EXPECT_LE(count, std::max<int32_t>(1, static_cast<int32_t>(std::thread::hardware_concurrency())));
}

}  // namespace

// Replace questions come in list order, whatever order the books are converted in (largest
// first, side by side), and a question left open holds only the books that wait for an
// answer: the others are converted meanwhile.
TEST(ParallelBatch, ReplaceQuestionsComeInListOrderWithoutHoldingOtherBooks) {
    TempDir library, out;
    TestEngine engine;
    engine.SetParallelJobs(2);
    // Each book larger than the one before: the batch takes them from the last.
    for (int i = 0; i < 5; ++i) {
        const std::string book = library / ("book" + std::to_string(i) + ".mobi");
        std::ofstream(book) << std::string(static_cast<size_t>(100 * (i + 1)), 'x');
        engine.AddItem(book);
        if (i % 2 == 0) testsupport::WriteFile(out / ("book" + std::to_string(i) + ".epub"), "");
    }
    EventLog log;
    log.askAnswer = ANSWER_REPLACE;
    std::mutex lock;
    std::condition_variable changed;
    std::set<int> finished;
    bool othersFinishedDuringFirstQuestion = false;
    log.onEvent = [&](int32_t kind, int32_t index, int32_t value) {
        std::unique_lock<std::mutex> guard(lock);
        if (kind == EVENT_ITEM_STATE && value == STATE_FINISHED) {
            finished.insert(index);
            changed.notify_all();
        }
        if (kind == EVENT_ASK_REPLACE && index == 0) {
            // The user takes their time: the books that need no answer must not wait for them.
            othersFinishedDuringFirstQuestion =
                changed.wait_for(guard, 20s, [&] { return finished.count(1) == 1 && finished.count(3) == 1; });
        }
    };
    engine.SetCallback(&EventLog::Callback, &log);
    engine.SetOutputFolder(out.Path());
    ASSERT_TRUE(engine.Start());
    engine.WaitForWorker();

    const Texts events = log.Texts();
    Texts questions;
    std::copy_if(events.begin(), events.end(), std::back_inserter(questions),
                 [](const std::string& event) { return event.starts_with("ask "); });
    EXPECT_EQ(questions, (Texts{"ask 0", "ask 2", "ask 4"}));
    EXPECT_TRUE(othersFinishedDuringFirstQuestion);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(engine.GetItem(i).nState, STATE_FINISHED) << i;
    // Each book went through its states once, a book set aside included.
    for (const auto& [job, states] : StatesByJob(events))
        EXPECT_EQ(states, (std::vector<int>{STATE_WAITING, STATE_RUNNING, STATE_FINISHED})) << job;
    EXPECT_EQ(events.back(), "engine finished");
}
