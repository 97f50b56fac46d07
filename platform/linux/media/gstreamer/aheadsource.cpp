// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/aheadsource.h"

#include "platform/linux/media/gstreamer/gref.h"
#include "platform/linux/media/medialog.h"
#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songfill.h"

#include <QNetworkReply>

#include <gst/gst.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// Joins two pieces of a song, the start held in memory and the rest from a network reply, into one
// byte stream for a GStreamer source. The constructor sends a status and the start through Feed,
// then requests the rest. The reply's signals take over: onMetaData decides whether the answer
// continues the same song, onReadyRead passes its bytes on, and onFinished ends or fails the
// stream. m_next ties them together as the place of the next byte. Feed is held by shared pointer,
// so the callbacks given to the pipeline do not depend on the AheadSource staying alive.
constexpr qsizetype kFeedChunkBytes = 4096;
} // namespace

// What goes to the appsrc, shared with the pipeline's threads. Until the
// appsrc first asks for data (it has started), what is sent waits here.
struct AheadSource::Feed {
    using Action = std::function<void(GstElement*)>;

    // Guards the members below, which the feeder's thread and the appsrc's streaming thread both
    // use. It is held while an action runs, and std::mutex is not recursive, so an action must not
    // call send().
    std::mutex mutex;
    GRef<GstElement> appsrc;
    bool started = false;
    std::vector<Action> pending;

    void send(Action action) {
        std::lock_guard lock(mutex);
        if (started)
            action(appsrc.get());
        else
            pending.push_back(std::move(action));
    }

    // The appsrc's streaming thread.
    void onNeedData() {
        std::lock_guard lock(mutex);
        // The appsrc emits need-data again and again; only the first one flushes.
        if (std::exchange(started, true))
            return;
        // The lock is kept for the whole flush, so a send() from the other thread waits and its
        // bytes land behind the backlog.
        for (const Action& action : pending)
            action(appsrc.get());
        pending.clear();
    }

    // In buffers of at most kFeedChunkBytes: what waits for the decoder then
    // stays in the appsrc's queue, where the engine sees it, instead of in
    // one large buffer the parser works through.
    void push(qint64 offset, const QByteArray& bytes) {
        send([offset, bytes](GstElement* src) {
            // 10000 bytes at offset 8192 become three buffers of 4096, 4096 and 1808 bytes, at
            // offsets 8192, 12288 and 16384; the last ends at 18192. An empty array pushes
            // nothing.
            for (qsizetype at = 0; at < bytes.size(); at += kFeedChunkBytes) {
                const qsizetype size = std::min(kFeedChunkBytes, bytes.size() - at);
                GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData() + at, gsize(size));
                GST_BUFFER_OFFSET(buffer) = guint64(offset + at);
                GST_BUFFER_OFFSET_END(buffer) = guint64(offset + at + size);
                GstFlowReturn ret = GST_FLOW_OK;
                g_signal_emit_by_name(src, "push-buffer", buffer, &ret); // takes a reference
                gst_buffer_unref(buffer);
            }
        });
    }

    // What the HTTP source posts for each response: the engine learns the
    // status and whether the server takes ranges.
    void answered(int status) {
        send([status](GstElement* src) {
            GstStructure* headers = gst_structure_new("response-headers", "Accept-Ranges",
                                                      G_TYPE_STRING, "bytes", nullptr);
            GstStructure* message =
                gst_structure_new("http-headers", "http-status-code", G_TYPE_UINT, guint(status),
                                  "response-headers", GST_TYPE_STRUCTURE, headers, nullptr);
            // Setting a structure as a field copies it, so the local one is freed here. The outer
            // structure passes to the message, and the message to the bus, so neither is freed.
            gst_structure_free(headers);
            gst_element_post_message(src, gst_message_new_element(GST_OBJECT(src), message));
        });
    }

    void endOfStream() {
        send([](GstElement* src) {
            GstFlowReturn ret = GST_FLOW_OK;
            g_signal_emit_by_name(src, "end-of-stream", &ret);
        });
    }

    // A read error, as the HTTP source reports a broken connection.
    void fail(const QString& why) {
        send([why = why.toUtf8()](GstElement* src) {
            GST_ELEMENT_ERROR(src, RESOURCE, READ, ("Could not read the song's rest"),
                              ("%s", why.constData()));
        });
    }
};

AheadSource::AheadSource(SongKeeper& keeper, SongStart start, std::shared_ptr<SongFill> fill,
                         QObject* parent)
    : QObject(parent)
    , m_feed(std::make_shared<Feed>())
    , m_start(std::move(start))
    , m_fill(std::move(fill)) {
    m_feed->answered(206);
    if (m_fill) {
        // The fill learns the length and validators before the start's first byte is queued.
        SongFill::Response response;
        response.totalLength = m_start.totalLength;
        response.etag = m_start.etag;
        response.lastModified = m_start.lastModified;
        m_fill->begin(response);
    }
    m_feed->push(0, m_start.bytes);
    m_next = m_start.bytes.size();
    // With nothing left to request, m_reply stays null, which the destructor checks for.
    if (m_next >= m_start.totalLength) {
        m_feed->endOfStream(); // a song shorter than a start
        return;
    }
    m_reply = keeper.fetchRest(m_start);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &AheadSource::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &AheadSource::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &AheadSource::onFinished);
}

AheadSource::~AheadSource() {
    if (QNetworkReply* reply = m_reply) {
        // abort() emits finished, so the signals are cut first; otherwise onFinished would run on
        // an object being destroyed.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

std::function<void(GstElement*)> AheadSource::sourceSetUp() const {
    return [feed = m_feed, total = m_start.totalLength](GstElement* source) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(source), "GstAppSrc") != 0)
            return;
        const auto caps = GRef<GstCaps>::adopt(
            gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, nullptr));
        gst_util_set_object_arg(G_OBJECT(source), "format", "bytes");
        gst_util_set_object_arg(G_OBJECT(source), "stream-type", "stream");
        g_object_set(source, "caps", caps.get(), "size", gint64(total), nullptr);
        {
            // The element is stored before need-data is connected, because the first need-data
            // runs the waiting actions on it.
            std::lock_guard lock(feed->mutex);
            feed->appsrc = GRef<GstElement>::share(source);
        }
        g_signal_connect_data(
            source, "need-data", G_CALLBACK(+[](GstElement*, guint, gpointer data) {
                (*static_cast<std::shared_ptr<Feed>*>(data))->onNeedData();
            }),
            new std::shared_ptr<Feed>(feed),
            [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Feed>*>(data); },
            GConnectFlags(0));
    };
}

void AheadSource::onMetaData() {
    if (m_rest)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray etag = m_reply->rawHeader("ETag");
    const bool sameSong = etag == m_start.etag;
    // With m_next at 65536 the header must start with "bytes 65536-". The hyphen keeps a range
    // from 655360 from matching.
    const QByteArray expected = "bytes " + QByteArray::number(m_next) + '-';
    if (status == 206 && sameSong && m_reply->rawHeader("Content-Range").startsWith(expected)) {
        m_rest = true;
    } else if (status == 200 && sameSong) {
        m_rest = true; // the whole song, ranges ignored: the start is skipped
        // m_next stays where the start ended, as the skipped bytes were already sent.
        m_skip = m_next;
    }
    // The start and the rest make one file only under one strong ETag.
    if (m_rest && m_fill && !responseheaders::isStrongEtag(etag))
        m_fill->giveUp("the start and the rest carry no strong ETag");
    if (!m_rest) {
        qCInfo(lcMedia) << "the rest after the start fetched ahead: status" << status << etag
                        << "for" << m_start.etag;
        if (status < 200 || status >= 300)
            m_feed->answered(status);
        m_feed->fail(QStringLiteral("status %1, the song not the one started").arg(status));
        // Disconnected before the abort, so onFinished does not report a second failure for the
        // same reply.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void AheadSource::onReadyRead() {
    QByteArray bytes = m_reply->readAll();
    if (!m_rest || bytes.isEmpty())
        return;
    if (m_skip > 0) {
        // The skip can span several reads. With 65536 to skip and reads of 40000 bytes, the first
        // is dropped whole and leaves 25536; the second loses those and pushes its last 14464
        // bytes at m_next.
        const qint64 skipped = std::min<qint64>(m_skip, bytes.size());
        bytes.remove(0, skipped);
        m_skip -= skipped;
        if (bytes.isEmpty())
            return;
    }
    m_feed->push(m_next, bytes);
    m_next += bytes.size();
}

void AheadSource::onFinished() {
    m_reply->deleteLater();
    // A reply without an error can still end short, so the count must match too: stopping at
    // 900000 of 1000000 bytes is a failure, not the song's end.
    if (m_reply->error() == QNetworkReply::NoError && m_rest && m_next == m_start.totalLength) {
        m_feed->endOfStream();
        return;
    }
    qCInfo(lcMedia) << "the rest after the start fetched ahead broke off at" << m_next << ":"
                    << m_reply->errorString();
    m_feed->fail(m_reply->errorString());
}
