// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands the engine's events from its worker threads to the window's thread: each event is
// queued there in the order raised, and the replace question waits for the window's answer
// without the window ever waiting for the worker. Once closed, nothing more is handed over
// and a question, waiting or new, is answered ANSWER_KEEP at once: after Close the window
// may wait for the worker without handling events.
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class WorkerEventGate {
public:
    // receiver: the object on whose thread the handlers run.
    explicit WorkerEventGate(QObject* receiver) : m_receiver(receiver) {}
    WorkerEventGate(const WorkerEventGate&) = delete;
    WorkerEventGate& operator=(const WorkerEventGate&) = delete;

    // Queues handler to run on the receiver's thread; dropped once closed.
    void Post(std::function<void()> handler);
    // Queues question to run on the receiver's thread and waits for its answer.
    int32_t Ask(std::function<int32_t()> question);
    void Close();

private:
    QObject* m_receiver;
    std::mutex m_lock;
    std::condition_variable m_answered;
    bool m_bClosed = false;
    uint64_t m_nQuestion = 0;         // number of the question asked last
    std::optional<int32_t> m_answer;  // its answer, once given
};
