// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A converter whose Convert the test controls, a gate for handing control between threads,
// and a recorder of engine events with the thread each came on.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/TomewrightEng.h"

// A one-shot gate: Wait blocks until Open has been called.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// An event as text: "engine <state>" for EVENT_ENGINE_STATE, "<job> <state>" for
// EVENT_ITEM_STATE, "ask <job>" for EVENT_ASK_REPLACE, states by name: "0 finished" is job 0
// reaching STATE_FINISHED and "engine pausing" the engine reaching STATE_PAUSING.
inline std::string StateName(int32_t state) {
    switch (state) {
    case STATE_NONE: return "none";
    case STATE_WAITING: return "waiting";
    case STATE_RUNNING: return "running";
    case STATE_PAUSING: return "pausing";
    case STATE_STOPPED: return "stopped";
    case STATE_FINISHED: return "finished";
    case STATE_FAILED: return "failed";
    }
    return "state " + std::to_string(state);
}

struct RecordedEvent {
    std::string text;
    std::thread::id thread;
};

class EventLog {
public:
    // Answer given to EVENT_ASK_REPLACE.
    int32_t askAnswer = ANSWER_KEEP;
    // Called (outside the log's lock) for each event, after it has been recorded.
    std::function<void(int32_t kind, int32_t index, int32_t value)> onEvent;

    static int32_t Callback(void* pUserData, int32_t kind, int32_t index, int32_t value) {
        return static_cast<EventLog*>(pUserData)->Record(kind, index, value);
    }

    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> texts;
        for (const RecordedEvent& event : m_events) texts.push_back(event.text);
        return texts;
    }
    std::vector<RecordedEvent> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    int32_t Record(int32_t kind, int32_t index, int32_t value) {
        std::string text;
        if (kind == EVENT_ENGINE_STATE)
            text = "engine " + StateName(value) + (index == -1 ? "" : " with job " + std::to_string(index));
        else if (kind == EVENT_ITEM_STATE)
            text = std::to_string(index) + " " + StateName(value);
        else if (kind == EVENT_ASK_REPLACE)
            text = "ask " + std::to_string(index) + (value == 0 ? "" : " with value " + std::to_string(value));
        else
            text = "event " + std::to_string(kind);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back({text, std::this_thread::get_id()});
        }
        if (onEvent) onEvent(kind, index, value);
        return kind == EVENT_ASK_REPLACE ? askAnswer : 0;
    }

    std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};

class TestEngine : public TomewrightEng {
public:
    const char* sourceExtensions = "mobi";
    const char* targetExtension = "epub";
    // Decides each Convert call: index of the call in this batch, source, output.
    std::function<bool(int call, const std::string&, const std::string&)> convert;
    bool joinInDestructor = true;
    bool failThreadCreation = false;
    // Outputs that cannot be opened for reading (EACCES), whatever rights the test runs with.
    std::vector<std::string> unreadableOutputs;

    // One book at a time unless a test asks for more.
    TestEngine() { SetParallelJobs(1); }
    ~TestEngine() override {
        if (joinInDestructor) WaitForWorker();
    }

    const char* GetSourceExtensions() const override { return sourceExtensions; }
    const char* GetTargetExtension() const override { return targetExtension; }
    bool Convert(const std::string& source, const std::string& output) override {
        int call = m_calls++;
        return convert ? convert(call, source, output) : true;
    }
    void OnToolOutput(const char*) override {}

    // Only touched by the worker during a batch; read after WaitForWorker.
    int Calls() const { return m_calls; }
    void ResetCalls() { m_calls = 0; }

    using TomewrightEng::CoreSlotsFolder;
    using TomewrightEng::IsRunning;
    using TomewrightEng::SetFailureReason;

protected:
    std::thread CreateWorkerThread(std::function<void()> body) override {
        if (failThreadCreation)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return TomewrightEng::CreateWorkerThread(std::move(body));
    }
    int OpenExistingOutput(const std::string& path) const override {
        for (const std::string& unreadable : unreadableOutputs)
            if (path == unreadable) {
                errno = EACCES;
                return -1;
            }
        return TomewrightEng::OpenExistingOutput(path);
    }

private:
    std::atomic<int> m_calls{0};
};
