// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <memory>
#include <thread>

// A background thread that runs posted tasks one after another, in order.
//
// The destructor lets the queued tasks finish but waits for them only a short
// while; a task still stuck then (a pipeline that will not stop, say) goes on
// in a detached thread that owns everything it uses, so the GUI never hangs.
class GstWorker {
public:
    explicit GstWorker(const char* name);
    ~GstWorker();
    GstWorker(const GstWorker&) = delete;
    GstWorker& operator=(const GstWorker&) = delete;

    // Thread-safe.
    void post(std::function<void()> task);

private:
    struct Queue;
    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};
