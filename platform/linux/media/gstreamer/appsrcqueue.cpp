// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/appsrcqueue.h"

#include "platform/linux/media/gstreamer/gcallback.h"
#include "platform/linux/media/gstreamer/gref.h"

#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// Passes bytes from the program to a GStreamer appsrc and carries its requests for more back.
// Calls made before the source's first need-data are stored as actions; onNeedData replays them in
// order, and later ones run at once in the caller's thread. One mutex guards the shared State on
// both sides. After close() nothing more is sent or asked for, even if the pipeline still holds
// the queue.
constexpr qsizetype kChunkBytes = 4096;
} // namespace

struct AppsrcQueue::State {
    std::mutex mutex;
    GRef<GstElement> element;
    bool started = false;
    std::vector<Action> pending;
    // Counts only what waits in pending; once that is flushed, the appsrc's own level takes over
    // in queued().
    qint64 pendingBytes = 0;
    QPointer<QObject> context;
    std::function<void()> more;
    bool moreAsked = false;
    bool closed = false;
};

AppsrcQueue::AppsrcQueue(qint64 low, qint64 high)
    : d(std::make_unique<State>())
    , m_low(low)
    , m_high(high) {}

AppsrcQueue::~AppsrcQueue() = default;

std::function<void(GstElement*)> AppsrcQueue::sourceSetUp() {
    return [self = shared_from_this()](GstElement* source) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(source), "GstAppSrc") != 0)
            return;
        gst_util_set_object_arg(G_OBJECT(source), "format", "bytes");
        gst_util_set_object_arg(G_OBJECT(source), "stream-type", "stream");
        // The low mark is given as a whole percentage, rounded down: low 65536 of high 262144
        // gives 25. m_high must not be zero, as it divides.
        g_object_set(source, "max-bytes", guint64(self->m_high), "min-percent",
                     guint(self->m_low * 100 / self->m_high), nullptr);
        {
            // If close() came before the pipeline made its source, the element is not kept, and
            // onNeedData finds none and returns.
            std::lock_guard lock(self->d->mutex);
            if (!self->d->closed)
                self->d->element = GRef<GstElement>::share(source);
        }
        gcallback::connect(source, "need-data", G_CALLBACK(+[](GstElement*, guint, gpointer data) {
                               gcallback::held<AppsrcQueue>(data).onNeedData();
                           }),
                           self);
    };
}

void AppsrcQueue::onMore(QObject* context, std::function<void()> more) {
    std::lock_guard lock(d->mutex);
    d->context = context;
    d->more = std::move(more);
}

void AppsrcQueue::send(Action action, qint64 bytes) {
    std::lock_guard lock(d->mutex);
    if (d->closed)
        return;
    if (d->started) {
        action(d->element.get());
    } else {
        d->pending.push_back(std::move(action));
        d->pendingBytes += bytes;
    }
}

void AppsrcQueue::declareMp3() {
    send([](GstElement* src) {
        const auto caps = GRef<GstCaps>::adopt(
            gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, nullptr));
        g_object_set(src, "caps", caps.get(), nullptr);
    });
}

void AppsrcQueue::push(qint64 offset, const QByteArray& bytes) {
    send(
        [offset, bytes](GstElement* src) {
            // 5000 bytes at offset 100000 go out as 4096 bytes ending at 104096 and 904 bytes
            // ending at 105000.
            for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes) {
                const qsizetype size = std::min(kChunkBytes, bytes.size() - at);
                GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData() + at, gsize(size));
                GST_BUFFER_OFFSET(buffer) = guint64(offset + at);
                GST_BUFFER_OFFSET_END(buffer) = guint64(offset + at + size);
                GstFlowReturn ret = GST_FLOW_OK;
                g_signal_emit_by_name(src, "push-buffer", buffer, &ret); // takes a reference
                gst_buffer_unref(buffer);
            }
        },
        bytes.size());
}

void AppsrcQueue::endOfStream() {
    send([](GstElement* src) {
        GstFlowReturn ret = GST_FLOW_OK;
        g_signal_emit_by_name(src, "end-of-stream", &ret);
    });
}

void AppsrcQueue::close() {
    // Waits for an action that is running; none starts after this returns.
    std::lock_guard lock(d->mutex);
    d->closed = true;
    d->element = {};
    d->pending.clear();
    d->context = nullptr;
    d->more = nullptr;
}

qint64 AppsrcQueue::queued() {
    std::lock_guard lock(d->mutex);
    if (!d->started || !d->element)
        return d->pendingBytes;
    guint64 level = 0;
    g_object_get(d->element.get(), "current-level-bytes", &level, nullptr);
    return qint64(level);
}

// The appsrc's streaming thread.
void AppsrcQueue::onNeedData() {
    std::lock_guard lock(d->mutex);
    if (d->closed || !d->element)
        return;
    if (!std::exchange(d->started, true)) {
        for (const Action& action : d->pending)
            action(d->element.get());
        d->pending.clear();
        d->pendingBytes = 0;
    }
    // Without a context the flag is left unset, so a need-data that comes after onMore() can still
    // post a call.
    if (!d->context || std::exchange(d->moreAsked, true))
        return;
    QMetaObject::invokeMethod(
        d->context.data(),
        [self = shared_from_this()] {
            std::function<void()> more;
            {
                std::lock_guard relock(self->d->mutex);
                // Cleared before the callback runs, so a need-data arriving during it posts
                // another call instead of being lost.
                self->d->moreAsked = false;
                more = self->d->more;
            }
            // Called from a copy, outside the lock: a callback that calls push() or queued() takes
            // the same mutex and would deadlock otherwise.
            if (more)
                more();
        },
        Qt::QueuedConnection);
}
