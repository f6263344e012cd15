// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WorkerEventGate.h"

#include "engine/EngineTypes.h"

// Post and Ask check the closed flag and queue to the receiver under one mutex, so handlers are
// queued in the order the lock was taken. Ask then sleeps on the condition variable, which frees
// the mutex for the queued lambda to store an answer or for Close to end the wait.
void WorkerEventGate::Post(std::function<void()> handler) {
    // Under the lock: Close cannot slip in between the check and the hand-over.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bClosed) return;
    QMetaObject::invokeMethod(m_receiver, std::move(handler), Qt::QueuedConnection);
}

int32_t WorkerEventGate::Ask(std::function<int32_t()> question) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bClosed) return ANSWER_KEEP;
    const uint64_t number = ++m_nQuestion;
    m_answer.reset();
    QMetaObject::invokeMethod(
        m_receiver,
        [this, number, question = std::move(question)] {
            // Runs without the lock, so the question may itself call Post or Close.
            const int32_t answer = question();
            std::lock_guard<std::mutex> answered(m_lock);
            if (number != m_nQuestion) return;
            m_answer = answer;
            m_answered.notify_all();
        },
        Qt::QueuedConnection);
    m_answered.wait(lock, [this] { return m_bClosed || m_answer.has_value(); });
    return m_answer.value_or(ANSWER_KEEP);
}

void WorkerEventGate::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bClosed = true;
    m_answered.notify_all();
}
