// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

// The program's end of a pipeline's appsrc: what is sent into it, from the
// GUI thread, and its asks for more, which reach the GUI thread.
//
// Until the appsrc first asks for data (it has started), what is sent waits
// here. The appsrc asks again whenever its queue falls below `low` bytes of
// its `high`.
//
// Lock order: this queue's lock, then the appsrc's own (a push, a look at
// its level); the appsrc asks for more without holding its lock, and the
// ask only posts a call to the GUI thread.
class AppsrcQueue : public std::enable_shared_from_this<AppsrcQueue> {
public:
    AppsrcQueue(qint64 low, qint64 high);
    ~AppsrcQueue();
    AppsrcQueue(const AppsrcQueue&) = delete;
    AppsrcQueue& operator=(const AppsrcQueue&) = delete;

    // What the pipeline calls with its source once it is made (the thread
    // that starts the pipeline); any other source than an appsrc is left alone.
    [[nodiscard]] std::function<void(GstElement*)> sourceSetUp();
    // `more` runs on `context`'s thread each time the appsrc asks for more
    // (coalesced until it ran), while `context` lives.
    void onMore(QObject* context, std::function<void()> more);

    // The bytes are MPEG audio: no type finding.
    void declareMp3();
    // `bytes` at `offset` in the stream, in buffers of at most 4 KiB: what
    // waits for the decoder then stays in the appsrc's queue, where it is
    // seen, instead of in one large buffer the parser works through.
    void push(qint64 offset, const QByteArray& bytes);
    void endOfStream();
    // Bytes sent and not yet taken by the decoder.
    [[nodiscard]] qint64 queued();
    // Sends nothing more and lets the appsrc go: it holds this queue (its
    // need-data handler does), so this queue must not hold it.
    void close();

private:
    using Action = std::function<void(GstElement*)>;
    void send(Action action, qint64 bytes = 0);
    void onNeedData();

    struct State;
    std::unique_ptr<State> d;
    const qint64 m_low;
    const qint64 m_high;
};
