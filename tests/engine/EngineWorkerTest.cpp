// SPDX-License-Identifier: GPL-3.0-or-later
// Batches on a real worker thread: event order, threads, stops, existing outputs, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "tests/support/TestSupport.h"
#include "tests/support/TestEngine.h"

namespace {

using Texts = std::vector<std::string>;

// Runs whole batches and compares the recorded event texts with the exact expected sequence. Start
// raises the running event on the calling thread, then a worker marks the jobs waiting, takes them
// in list order and calls the test's convert hook for each. The hook runs on that worker, so tests
// use Gate objects to hold it at a known point while the main thread calls Stop, Start or the list
// methods. The log, final states and call counts are read after WaitForWorker or the engine's
// destruction, when no further event can arrive.
enum class Job {
    Ok,           // writes the output and returns true
    Fail,         // returns false while the batch runs
    StopFails,    // lets the test call Stop, then gives up (false)
    StopSucceeds  // lets the test call Stop, then returns true anyway
};

// Event texts read as follows: E2 is the engine entering state 2, I1,5 is job 1 entering state 5,
// and A1 is the replace question for job 1. The states are 1 waiting, 2 running, 3 pausing, 4
// stopped, 5 finished and 6 failed. The entries of existingOutputs are job indexes, and
// convertCalls is lower than the number of jobs when some end before Convert.
struct BatchCase {
    const char* name;
    std::vector<Job> jobs;
    std::vector<int> existingOutputs;
    int32_t answer;
    Texts expected;
    int32_t finalEngineState;
    std::vector<int32_t> finalItemStates;
    int convertCalls;
};

const BatchCase kBatchCases[] = {
    {"normal run",
     {Job::Ok, Job::Ok, Job::Ok},
     {},
     0,
     {"engine running", "0 waiting", "1 waiting", "2 waiting", "0 running", "0 finished", "1 running", "1 finished",
      "2 running", "2 finished", "engine finished"},
     STATE_FINISHED,
     {STATE_FINISHED, STATE_FINISHED, STATE_FINISHED},
     3},
    {"a failed job",
     {Job::Ok, Job::Fail, Job::Ok},
     {},
     0,
     {"engine running", "0 waiting", "1 waiting", "2 waiting", "0 running", "0 finished", "1 running", "1 failed",
      "2 running", "2 finished", "engine finished"},
     STATE_FINISHED,
     {STATE_FINISHED, STATE_FAILED, STATE_FINISHED},
     3},
    {"existing output, answered replace",
     {Job::Ok, Job::Ok, Job::Ok},
     {1},
     ANSWER_REPLACE,
     {"engine running", "0 waiting", "1 waiting", "2 waiting", "0 running", "0 finished", "1 running", "ask 1",
      "1 finished", "2 running", "2 finished", "engine finished"},
     STATE_FINISHED,
     {STATE_FINISHED, STATE_FINISHED, STATE_FINISHED},
     3},
    {"existing output, answered keep",
     {Job::Ok, Job::Ok, Job::Ok},
     {1},
     ANSWER_KEEP,
     {"engine running", "0 waiting", "1 waiting", "2 waiting", "0 running", "0 finished", "1 running", "ask 1",
      "1 stopped", "2 running", "2 finished", "engine finished"},
     STATE_FINISHED,
     {STATE_FINISHED, STATE_STOPPED, STATE_FINISHED},
     2},
    {"existing output, an answer that is not replace",
     {Job::Ok},
     {0},
     ANSWER_REPLACE + 1,
     {"engine running", "0 waiting", "0 running", "ask 0", "0 stopped", "engine finished"},
     STATE_FINISHED,
     {STATE_STOPPED},
     0},
    {"stop during job 1",
     {Job::Ok, Job::StopFails, Job::Ok, Job::Ok},
     {},
     0,
     {"engine running", "0 waiting", "1 waiting", "2 waiting", "3 waiting", "0 running", "0 finished", "1 running",
      "engine pausing", "1 stopped", "2 stopped", "3 stopped", "engine stopped"},
     STATE_STOPPED,
     {STATE_FINISHED, STATE_STOPPED, STATE_STOPPED, STATE_STOPPED},
     2},
    {"stop during the last job",
     {Job::Ok, Job::Ok, Job::StopFails},
     {},
     0,
     {"engine running", "0 waiting", "1 waiting", "2 waiting", "0 running", "0 finished", "1 running", "1 finished",
      "2 running", "engine pausing", "2 stopped", "engine stopped"},
     STATE_STOPPED,
     {STATE_FINISHED, STATE_FINISHED, STATE_STOPPED},
     3},
    {"Convert returns true after a stop",
     {Job::StopSucceeds, Job::Ok},
     {},
     0,
     {"engine running", "0 waiting", "1 waiting", "0 running", "engine pausing", "0 finished", "1 stopped",
      "engine stopped"},
     STATE_STOPPED,
     {STATE_FINISHED, STATE_STOPPED},
     1},
    {"empty list", {}, {}, 0, {"engine running", "engine finished"}, STATE_FINISHED, {}, 0},
};

std::string BookName(size_t i) { return "book" + std::to_string(i); }

// An output file that is there before the batch.
void WriteOutput(const std::string& path) { testsupport::WriteFile(path, "existing"); }

// The engine's STATE_RUNNING and STATE_PAUSING events come from the calling thread (Start
// and Stop), every other one from one worker thread.
void ExpectEventThreads(const std::vector<RecordedEvent>& events, const std::string& name) {
    std::set<std::thread::id> workers;
    for (const RecordedEvent& event : events) {
        bool fromCaller = event.text == "engine running" || event.text == "engine pausing";
        if (fromCaller)
            EXPECT_EQ(event.thread, std::this_thread::get_id()) << name << ": " << event.text;
        else
            workers.insert(event.thread);
    }
    EXPECT_LE(workers.size(), 1u) << name;
    EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u) << name;
}

// One batch of books under /library into a fresh output folder, its events recorded.
class EngineBatch : public ::testing::Test {
protected:
    void AddBooks(const std::vector<std::string>& names) {
        for (const std::string& name : names) engine.AddItem("/library/" + name + ".mobi");
    }
    // Runs the batch to its end (with the event log as callback unless withCallback is
    // false); the events it raised.
    Texts RunBatch(bool withCallback = true) {
        if (withCallback) engine.SetCallback(&EventLog::Callback, &log);
        engine.SetOutputFolder(out.Path());
        EXPECT_TRUE(engine.Start());
        // The batch's last event is raised on the worker, so reading the log before this wait
        // could miss it.
        engine.WaitForWorker();
        return log.Texts();
    }

    // Members are destroyed in reverse order, the log before the engine, so a test has to wait for
    // its batch before it ends; otherwise the worker could call into a log that is gone.
    TempDir out;
    TestEngine engine;
    EventLog log;
};

TEST(EngineWorker, EventSequencesOfABatch) {
    for (const BatchCase& c : kBatchCases) {
        TempDir out;
        TestEngine engine;
        EventLog log;
        log.askAnswer = c.answer;
        Gate stopWanted, stopDone;
        bool hasStop = false;
        for (size_t i = 0; i < c.jobs.size(); ++i) {
            engine.AddItem("/library/" + BookName(i) + ".mobi");
            hasStop = hasStop || c.jobs[i] == Job::StopFails || c.jobs[i] == Job::StopSucceeds;
        }
        for (int i : c.existingOutputs) WriteOutput(out / (BookName(i) + ".epub"));

        std::vector<Job> jobs = c.jobs;
        engine.convert = [&](int, const std::string& source, const std::string& output) {
            size_t i = std::stoul(source.substr(source.find("book") + 4));
            switch (jobs[i]) {
            case Job::Ok: WriteOutput(output); return true;
            case Job::Fail: return false;
            case Job::StopFails:
            case Job::StopSucceeds:
                stopWanted.Open();
                stopDone.Wait();
                return jobs[i] == Job::StopSucceeds;
            }
            return false;
        };
        engine.SetCallback(&EventLog::Callback, &log);
        engine.SetOutputFolder(out.Path());

        EXPECT_TRUE(engine.Start()) << c.name;
        if (hasStop) {
            stopWanted.Wait();
            engine.Stop();
            stopDone.Open();
        }
        engine.WaitForWorker();

        EXPECT_EQ(log.Texts(), c.expected) << c.name;
        ExpectEventThreads(log.Events(), c.name);
        EXPECT_EQ(engine.GetState(), c.finalEngineState) << c.name;
        EXPECT_EQ(engine.Calls(), c.convertCalls) << c.name;
        EXPECT_FALSE(engine.IsWorkerActive()) << c.name;
        for (size_t i = 0; i < c.finalItemStates.size(); ++i) {
            ConvertItem item = engine.GetItem(static_cast<int32_t>(i));
            EXPECT_EQ(item.nState, c.finalItemStates[i]) << c.name << ", job " << i;
            // Jobs the batch reached carry their derived output path.
            bool reached =
                c.expected.end() != std::find(c.expected.begin(), c.expected.end(), std::to_string(i) + " running");
            EXPECT_EQ(item.strOutput, reached ? out / (BookName(i) + ".epub") : "") << c.name << ", job " << i;
        }
    }
}

TEST_F(EngineBatch, SecondBatchConvertsEverythingAgainAndAsksForEachOutput) {
    AddBooks({"a", "b"});
    engine.convert = [](int, const std::string&, const std::string& output) {
        WriteOutput(output);
        return true;
    };
    engine.SetCallback(&EventLog::Callback, &log);
    engine.SetOutputFolder(out.Path());

    // Start again right after the first batch's last event, possibly while its worker
    // still runs its final steps: Start must wait for that worker, not clash with it.
    Gate firstEnded;
    log.onEvent = [&](int32_t kind, int32_t, int32_t value) {
        if (kind == EVENT_ENGINE_STATE && value == STATE_FINISHED) firstEnded.Open();
    };
    ASSERT_TRUE(engine.Start());
    firstEnded.Wait();
    log.onEvent = nullptr;  // the first worker raises nothing after its STATE_FINISHED event
    log.Clear();
    log.askAnswer = ANSWER_REPLACE;
    ASSERT_TRUE(engine.Start());
    engine.WaitForWorker();

    EXPECT_EQ(log.Texts(), (Texts{"engine running", "0 waiting", "1 waiting", "0 running", "ask 0", "0 finished",
                                  "1 running", "ask 1", "1 finished", "engine finished"}));
    EXPECT_EQ(engine.Calls(), 4);
}

TEST_F(EngineBatch, WithoutCallbackAnExistingOutputIsKept) {
    AddBooks({"a"});
    WriteOutput(out / "a.epub");
    engine.SetOutputFolder(out.Path() + "/");
    ASSERT_TRUE(engine.Start());
    engine.WaitForWorker();
    EXPECT_EQ(engine.Calls(), 0);
    EXPECT_EQ(engine.GetItem(0).nState, STATE_STOPPED);
    EXPECT_EQ(engine.GetState(), STATE_FINISHED);
}

// The output is unreadable through the engine's seam for opening it, so that the test runs
// as root too (root reads a file whatever its mode); the seam's own open is checked on a file
// without rights where the test's rights do not read it.
TEST_F(EngineBatch, AnUnreadableOutputCountsAsAbsent) {
    AddBooks({"a", "b"});
    WriteOutput(out / "a.epub");
    WriteOutput(out / "b.epub");
    engine.unreadableOutputs = {out / "a.epub"};
    EXPECT_EQ(RunBatch(), (Texts{"engine running", "0 waiting", "1 waiting", "0 running", "0 finished", "1 running",
                                 "ask 1", "1 stopped", "engine finished"}));
    EXPECT_EQ(engine.Calls(), 1);

    std::filesystem::remove(out / "a.epub");
    std::filesystem::permissions(out / "b.epub", std::filesystem::perms::none);
    if (!std::ifstream(out / "b.epub").is_open()) {
        log.Clear();
        engine.unreadableOutputs.clear();
        EXPECT_EQ(RunBatch(), (Texts{"engine running", "0 waiting", "1 waiting", "0 running", "0 finished", "1 running",
                                     "1 finished", "engine finished"}));
    }
}

TEST_F(EngineBatch, ReplaceQuestionMayReadTheJob) {
    AddBooks({"a"});
    WriteOutput(out / "a.epub");
    ConvertItem seen;
    log.onEvent = [&](int32_t kind, int32_t index, int32_t) {
        if (kind == EVENT_ASK_REPLACE) seen = engine.GetItem(index);  // would deadlock if the lock were held
    };
    RunBatch();
    EXPECT_EQ(seen.strSource, "/library/a.mobi");
    EXPECT_EQ(seen.strOutput, out / "a.epub");
    EXPECT_EQ(seen.nState, STATE_RUNNING);
}

TEST_F(EngineBatch, AnOutputPathTheSystemCannotHoldFailsTheJobWithoutConverting) {
    AddBooks({std::string(252, 'x'),    // 252 + ".epub" > 255
              std::string(250, 'y')});  // exactly 255: fine
    EXPECT_EQ(RunBatch(), (Texts{"engine running", "0 waiting", "1 waiting", "0 running", "0 failed", "1 running",
                                 "1 finished", "engine finished"}));
    EXPECT_EQ(engine.Calls(), 1);
}

// The reason read in a failed job's event belongs to that job: each job starts without
// one, so a job that fails without saying why never shows the previous job's reason.
TEST_F(EngineBatch, FailureReasonBelongsToTheJobThatJustFailed) {
    std::vector<std::string> reasons;
    log.onEvent = [&](int32_t kind, int32_t index, int32_t value) {
        // Read inside the event, as a front end would, and not after the batch.
        if (kind == EVENT_ITEM_STATE && value == STATE_FAILED) reasons.push_back(engine.GetFailureReason(index));
    };
    engine.convert = [&](int call, const std::string&, const std::string&) {
        if (call == 0) engine.SetFailureReason("the first book is damaged");
        // The jobs run one after another, so calls 0, 1 and 2 belong to a, b and c: a fails with a
        // reason, b fails without one, and c succeeds. The fourth book fails before Convert and
        // gets its reason from the engine.
        return call == 2;
    };
    AddBooks({"a", "b", "c", std::string(252, 'x')});  // the last one has no output path
    RunBatch();
    EXPECT_EQ(reasons,
              (Texts{"the first book is damaged", "", "the output file's path is too long for the file system"}));
    EXPECT_EQ(engine.GetItem(2).nState, STATE_FINISHED);
}

TEST(EngineWorker, FailedThreadCreationEndsTheBatchAsStopped) {
    TestEngine engine;
    EventLog log;
    engine.AddItem("/library/a.mobi");
    engine.SetCallback(&EventLog::Callback, &log);
    engine.failThreadCreation = true;

    EXPECT_FALSE(engine.Start());
    EXPECT_EQ(log.Texts(), (Texts{"engine running", "engine stopped"}));
    for (const RecordedEvent& event : log.Events()) EXPECT_EQ(event.thread, std::this_thread::get_id());
    EXPECT_EQ(engine.GetState(), STATE_STOPPED);
    EXPECT_FALSE(engine.IsWorkerActive());
    EXPECT_EQ(engine.GetItem(0).nState, STATE_NONE);

    // Nothing is left behind: the next batch starts normally.
    engine.failThreadCreation = false;
    log.Clear();
    EXPECT_TRUE(engine.Start());
    engine.WaitForWorker();
    EXPECT_EQ(log.Texts(), (Texts{"engine running", "0 waiting", "0 running", "0 finished", "engine finished"}));
}

TEST(EngineWorker, ListAndStartAreGuardedWhileABatchRuns) {
    TestEngine engine;
    EventLog log;
    engine.AddItem("/library/a.mobi");
    engine.AddItem("/library/b.mobi");
    Gate inConvert, release;
    engine.convert = [&](int call, const std::string&, const std::string&) {
        if (call == 0) {
            inConvert.Open();
            release.Wait();
        }
        return true;
    };
    // From inside the worker's own events, too, nothing may restart or change the list.
    bool startedFromWorker = true;
    log.onEvent = [&](int32_t kind, int32_t, int32_t value) {
        if (kind == EVENT_ENGINE_STATE && value == STATE_FINISHED) {
            startedFromWorker = engine.Start();
            engine.ClearItems();
            engine.RemoveItem(0);
        }
    };
    engine.SetCallback(&EventLog::Callback, &log);
    engine.SetOutputFolder("/nonexistent-output-folder");
    ASSERT_TRUE(engine.Start());
    inConvert.Wait();

    EXPECT_FALSE(engine.Start());
    engine.RemoveItem(0);
    engine.ClearItems();
    EXPECT_EQ(engine.GetItemCount(), 2);
    EXPECT_TRUE(engine.IsWorkerActive());
    release.Open();
    engine.WaitForWorker();

    EXPECT_FALSE(startedFromWorker);
    EXPECT_EQ(engine.GetItemCount(), 2);
    EXPECT_EQ(log.Texts(), (Texts{"engine running", "0 waiting", "1 waiting", "0 running", "0 finished", "1 running",
                                  "1 finished", "engine finished"}));

    // After the batch the list can change again.
    engine.RemoveItem(0);
    EXPECT_EQ(engine.GetItemCount(), 1);
}

TEST_F(EngineBatch, StopOutsideARunningBatchDoesNothing) {
    engine.Stop();
    EXPECT_EQ(engine.GetState(), STATE_NONE);
    EXPECT_EQ(RunBatch(), (Texts{"engine running", "engine finished"}));
    engine.Stop();
    EXPECT_EQ(engine.GetState(), STATE_FINISHED);
    EXPECT_EQ(log.Texts(), (Texts{"engine running", "engine finished"}));
}

TEST(EngineWorker, SecondStopRaisesNoSecondEvent) {
    TestEngine engine;
    EventLog log;
    engine.AddItem("/library/a.mobi");
    Gate inConvert, release;
    engine.convert = [&](int, const std::string&, const std::string&) {
        inConvert.Open();
        release.Wait();
        return false;
    };
    engine.SetCallback(&EventLog::Callback, &log);
    engine.SetOutputFolder("/nonexistent-output-folder");
    ASSERT_TRUE(engine.Start());
    inConvert.Wait();
    engine.Stop();
    EXPECT_EQ(engine.GetState(), STATE_PAUSING);
    EXPECT_FALSE(engine.IsRunning());
    engine.Stop();
    release.Open();
    engine.WaitForWorker();
    EXPECT_EQ(log.Texts(),
              (Texts{"engine running", "0 waiting", "0 running", "engine pausing", "0 stopped", "engine stopped"}));
}

TEST(EngineWorker, DestructorWaitsForTheWorker) {
    auto* engine = new TestEngine;
    engine->joinInDestructor = false;  // leave the waiting to ~TomewrightEng
    EventLog log;
    engine->AddItem("/library/a.mobi");
    Gate inLastEvent, release;
    // Hold the worker after its last Convert, inside the job's final event.
    log.onEvent = [&](int32_t kind, int32_t, int32_t value) {
        if (kind == EVENT_ITEM_STATE && value == STATE_FINISHED) {
            inLastEvent.Open();
            release.Wait();
        }
    };
    engine->SetCallback(&EventLog::Callback, &log);
    engine->SetOutputFolder("/nonexistent-output-folder");
    ASSERT_TRUE(engine->Start());
    inLastEvent.Wait();
    std::thread releaser([&] { release.Open(); });
    delete engine;  // must not return before the worker has ended
    releaser.join();
    EXPECT_EQ(log.Texts(), (Texts{"engine running", "0 waiting", "0 running", "0 finished", "engine finished"}));
}

}  // namespace
