// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/gstworker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <pthread.h>

namespace {
constexpr auto kShutdownWait = std::chrono::milliseconds(500);
}

// Shared by the GstWorker and its thread, so it lives on when the destructor detaches the thread.
// The mutex guards tasks, quit and done.
struct GstWorker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::function<void()>> tasks;
    bool quit = false;
    bool done = false;
};

GstWorker::GstWorker(const char* name)
    : m_queue(std::make_shared<Queue>()) {
    // Captures the queue and not `this`, which may be gone while a detached thread still runs.
    m_thread = std::thread([queue = m_queue] {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            queue->wake.wait(lock, [&] { return queue->quit || !queue->tasks.empty(); });
            // Quitting counts only once the queue is empty: with two tasks left, both still run.
            if (queue->tasks.empty())
                break;
            auto task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
            // Runs the task unlocked, so post() does not block meanwhile and a task may itself
            // post another.
            lock.unlock();
            task();
            task = nullptr; // drop what the task held before taking the lock
            lock.lock();
        }
        queue->done = true;
        queue->finished.notify_all();
    });
    pthread_setname_np(m_thread.native_handle(), name);
}

GstWorker::~GstWorker() {
    std::unique_lock lock(m_queue->mutex);
    m_queue->quit = true;
    m_queue->wake.notify_all();
    // The limit covers all the remaining tasks together. Waiting releases the mutex, which the
    // thread needs to go on.
    const bool done =
        m_queue->finished.wait_for(lock, kShutdownWait, [&] { return m_queue->done; });
    lock.unlock();
    if (done)
        m_thread.join();
    else
        m_thread.detach();
}

void GstWorker::post(std::function<void()> task) {
    std::lock_guard lock(m_queue->mutex);
    m_queue->tasks.push_back(std::move(task));
    m_queue->wake.notify_one();
}
