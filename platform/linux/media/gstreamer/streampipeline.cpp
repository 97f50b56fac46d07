// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/streampipeline.h"

#include "platform/linux/media/gstreamer/gcallback.h"
#include "platform/linux/media/gstreamer/sinkwatch.h"
#include "platform/linux/media/gstreamer/songfeed.h"
#include "platform/linux/media/medialog.h"

#include <QMetaObject>
#include <QObject>

#include <gst/audio/streamvolume.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace {

// Two looks at a paused output's clock at least this far apart: a paused
// output's clock stands still, once it has caught up with what the sound
// server had already taken.
constexpr gint64 kClockLookMinUs = 200000;

// What the appsrc holds, in bytes.
qint64 levelBytes(GstElement* appsrc) {
    guint64 level = 0;
    g_object_get(appsrc, "current-level-bytes", &level, nullptr);
    return qint64(level);
}

bool isFactory(GstElement* element, const char* name) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), name) == 0;
}

QString fromUtf8(const gchar* s) {
    return s ? QString::fromUtf8(s) : QString();
}

bool isSink(GstObject* object) {
    if (!GST_IS_ELEMENT(object))
        return false;
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(object));
    const gchar* klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    return klass && g_strrstr(klass, "Sink");
}

GstClockTime clockTime(GstElement* pipeline) {
    const auto clock = GRef<GstClock>::adopt(gst_element_get_clock(pipeline));
    return clock ? gst_clock_get_time(clock.get()) : GST_CLOCK_TIME_NONE;
}

} // namespace

struct StreamPipeline::Shared {
    // Set before the pipeline starts: what the feed sent, and its set-up,
    // called in source-setup.
    std::shared_ptr<const FeedCounters> counters = std::make_shared<FeedCounters>();
    std::function<void(GstElement*)> setUpSource;
    // Where in the song the stream starts.
    qint64 startMs = 0;
    // Serialises state changes with the teardown, so that a late PLAYING
    // from the control thread cannot revive a pipeline set to NULL.
    std::mutex stateMutex;
    bool dropped = false;
    // The last look at the paused pipeline's clock, and when it was taken on
    // the monotonic clock (under stateMutex, on the control thread).
    GstClockTime clockSeen = GST_CLOCK_TIME_NONE;
    gint64 seenAtUs = 0;
    // The stream time the audio that reached the sound output ends at, in
    // milliseconds; written on the output's streaming thread.
    std::atomic<qint64> receivedUntilMs{-1};
    // The appsrc, where what the feed sent waits until the decoder takes
    // it. Set as the pipeline builds itself, read on the GUI thread.
    std::mutex queueMutex;
    GRef<GstElement> appsrc;

    void setAppsrc(GstElement* element) {
        std::lock_guard lock(queueMutex);
        appsrc = GRef<GstElement>::share(element);
    }

    [[nodiscard]] qint64 queued() {
        std::lock_guard lock(queueMutex);
        return appsrc ? levelBytes(appsrc.get()) : 0;
    }

    // Looks at the clock of the paused pipeline; true when, since the last
    // look, it ran at more than half the real pace.
    bool pausedClockRanOn(GstElement* pipeline) {
        const GstClockTime now = clockTime(pipeline);
        const gint64 nowUs = g_get_monotonic_time();
        const GstClockTime seen = std::exchange(clockSeen, now);
        const gint64 realUs = nowUs - std::exchange(seenAtUs, nowUs);
        if (!GST_CLOCK_TIME_IS_VALID(seen) || !GST_CLOCK_TIME_IS_VALID(now) ||
            realUs < kClockLookMinUs)
            return false;
        const gint64 advancedUs = gint64(now > seen ? now - seen : 0) / 1000;
        if (2 * advancedUs <= realUs)
            return false;
        qCInfo(lcMedia) << "paused output clock ran" << advancedUs / 1000 << "ms in"
                        << realUs / 1000 << "ms";
        return true;
    }
};

namespace {

GRef<GstPad> audioSinkPad(GstElement* playbin) {
    GstElement* sink = nullptr;
    g_object_get(playbin, "audio-sink", &sink, nullptr);
    const auto held = GRef<GstElement>::adopt(sink);
    return GRef<GstPad>::adopt(held ? gst_element_get_static_pad(held.get(), "sink") : nullptr);
}

} // namespace

// Carries a pipeline's events from GStreamer's threads to the GUI thread
// while the pipeline lives; closed (under the lock) when it goes.
class StreamPipeline::Relay : public std::enable_shared_from_this<Relay> {
public:
    Relay(QObject* context, PipelineEventHandler handler, GstElement* playbin)
        : m_playbin(playbin)
        , m_context(context)
        , m_handler(std::move(handler)) {}

    // Any thread.
    void deliver(PipelineEvent event) {
        std::lock_guard lock(m_mutex);
        if (m_context)
            QMetaObject::invokeMethod(
                m_context,
                [self = shared_from_this(), event = std::move(event)] {
                    // A copy: the handler may drop the pipeline, and close this.
                    if (const PipelineEventHandler handler = self->m_handler)
                        handler(event);
                },
                Qt::QueuedConnection);
    }

    // GUI thread: nothing more reaches the handler, not even what is on its way.
    void close() {
        std::lock_guard lock(m_mutex);
        m_context = nullptr;
        m_handler = nullptr;
    }

    // Runs on a streaming thread: forwards the messages the engine acts on.
    // Every message is dropped here, and a sync handler that drops a message
    // owns it: each left alive would hold its source element, and through it
    // the whole pipeline with its sockets and threads.
    static GstBusSyncReply onSyncMessage(GstBus*, GstMessage* message, gpointer data) {
        const auto held = GRef<GstMessage>::adopt(message);
        Relay& relay = gcallback::held<Relay>(data);
        if (std::optional<PipelineEvent> event = relay.eventFor(message))
            relay.deliver(std::move(*event));
        return GST_BUS_DROP;
    }

private:
    std::optional<PipelineEvent> eventFor(GstMessage* message) const {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(m_playbin))
                return std::nullopt;
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(message, &oldState, &newState, &pending);
            qCDebug(lcMedia) << "pipeline" << gst_element_state_get_name(oldState) << "->"
                             << gst_element_state_get_name(newState);
            if (newState == GST_STATE_PLAYING)
                return pipelineevent::Playing{};
            return std::nullopt;
        }
        case GST_MESSAGE_ERROR:
            return error(message);
        case GST_MESSAGE_EOS:
            return pipelineevent::EndOfStream{};
        case GST_MESSAGE_TAG:
            return tags(message);
        case GST_MESSAGE_ASYNC_DONE:
            return pipelineevent::Prerolled{};
        default:
            return std::nullopt;
        }
    }

    static pipelineevent::Error error(GstMessage* message) {
        GRef<GError> error;
        GRef<gchar> debug;
        gst_message_parse_error(message, error.out(), debug.out());
        pipelineevent::Error e;
        const QString text = fromUtf8(error->message);
        e.detail = text + QStringLiteral(" | ") + fromUtf8(debug.get());
        e.facts.domain = QByteArray(g_quark_to_string(error->domain));
        e.facts.code = error->code;
        e.facts.text = text + QLatin1Char(' ') + fromUtf8(debug.get());
        e.facts.fromSink = isSink(GST_MESSAGE_SRC(message));
        return e;
    }

    static std::optional<PipelineEvent> tags(GstMessage* message) {
        GRef<GstTagList> list;
        gst_message_parse_tag(message, list.out());
        pipelineevent::Tags tags;
        guint bitrate = 0;
        if (gst_tag_list_get_uint(list.get(), GST_TAG_BITRATE, &bitrate) ||
            gst_tag_list_get_uint(list.get(), GST_TAG_NOMINAL_BITRATE, &bitrate))
            if (bitrate >= 8000 && bitrate <= 640000) // the range MP3 can carry
                tags.bitrate = int(bitrate);
        GRef<gchar> title;
        if (gst_tag_list_get_string(list.get(), GST_TAG_TITLE, title.out()))
            tags.title = QString::fromUtf8(title.get()).trimmed();
        if (tags.bitrate == 0 && tags.title.isEmpty())
            return std::nullopt;
        return tags;
    }

    GstElement* const m_playbin; // compared with, never used
    std::mutex m_mutex;
    QObject* m_context;
    PipelineEventHandler m_handler;
};

StreamPipeline::StreamPipeline(GRef<GstElement> playbin, GstWorker& control, GstWorker& reaper,
                               QObject* context, PipelineEventHandler handler)
    : m_playbin(std::move(playbin))
    , m_control(control)
    , m_reaper(reaper)
    , m_shared(std::make_shared<Shared>())
    , m_relay(std::make_shared<Relay>(context, std::move(handler), m_playbin.get())) {
    GstElement* p = m_playbin.get();
    gst_util_set_object_arg(G_OBJECT(p), "flags", "audio+soft-volume");
    gcallback::connect(p, "source-setup",
                       G_CALLBACK(+[](GstElement*, GstElement* source, gpointer data) {
                           Shared& shared = gcallback::held<Shared>(data);
                           if (shared.setUpSource)
                               shared.setUpSource(source);
                           if (isFactory(source, "appsrc"))
                               shared.setAppsrc(source);
                       }),
                       m_shared);
    if (const GRef<GstPad> pad = audioSinkPad(p)) {
        sinkwatch::watch(
            pad.get(), std::shared_ptr<std::atomic<qint64>>(m_shared, &m_shared->receivedUntilMs));
    }
    const auto bus = GRef<GstBus>::adopt(gst_element_get_bus(p));
    gst_bus_set_sync_handler(bus.get(), &Relay::onSyncMessage, gcallback::hold(m_relay),
                             &gcallback::release<Relay>);
}

StreamPipeline::~StreamPipeline() {
    m_relay->close();
    m_reaper.post([pipeline = std::move(m_playbin), shared = m_shared] {
        {
            std::lock_guard lock(shared->stateMutex);
            shared->dropped = true;
        }
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        // Messages left on the bus hold their sources, and so the whole
        // pipeline: drop them, and whatever comes after.
        const auto bus = GRef<GstBus>::adopt(gst_element_get_bus(pipeline.get()));
        gst_bus_set_flushing(bus.get(), TRUE);
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    });
}

void StreamPipeline::whileLive(std::function<void(GstElement*, Shared&)> act) {
    m_control.post([pipeline = m_playbin, shared = m_shared, act = std::move(act)] {
        std::lock_guard lock(shared->stateMutex);
        if (!shared->dropped)
            act(pipeline.get(), *shared);
    });
}

void StreamPipeline::feedFrom(std::function<void(GstElement*)> setUp,
                              std::shared_ptr<const FeedCounters> counters) {
    m_shared->setUpSource = std::move(setUp);
    m_shared->counters = std::move(counters);
}

void StreamPipeline::startsAt(qint64 ms) {
    m_shared->startMs = ms;
}

void StreamPipeline::preroll() {
    whileLive([](GstElement* p, Shared&) { gst_element_set_state(p, GST_STATE_PAUSED); });
}

void StreamPipeline::play() {
    whileLive([](GstElement* p, Shared&) { gst_element_set_state(p, GST_STATE_PLAYING); });
}

void StreamPipeline::pauseOutput() {
    whileLive([](GstElement* p, Shared& shared) {
        gst_element_set_state(p, GST_STATE_PAUSED);
        shared.clockSeen = GST_CLOCK_TIME_NONE;
    });
}

void StreamPipeline::resumeOutput() {
    // Resumed, an output whose clock ran on while paused cannot be trusted
    // to play in time: the engine is told instead.
    whileLive([relay = m_relay](GstElement* p, Shared& shared) {
        const bool ranOn = shared.pausedClockRanOn(p);
        shared.clockSeen = GST_CLOCK_TIME_NONE;
        if (ranOn)
            relay->deliver(pipelineevent::OutputRanOn{});
        else
            gst_element_set_state(p, GST_STATE_PLAYING);
    });
}

void StreamPipeline::checkPausedOutput() {
    whileLive([relay = m_relay](GstElement* p, Shared& shared) {
        if (shared.pausedClockRanOn(p))
            relay->deliver(pipelineevent::OutputRanOn{});
    });
}

void StreamPipeline::setVolume(double volume, bool muted) {
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(m_playbin.get()), GST_STREAM_VOLUME_FORMAT_CUBIC,
                                 std::clamp(volume, 0.0, 1.0));
    g_object_set(m_playbin.get(), "mute", gboolean(muted), nullptr);
}

qint64 StreamPipeline::positionMs() const {
    gint64 position = 0;
    if (!gst_element_query_position(m_playbin.get(), GST_FORMAT_TIME, &position))
        return -1;
    return m_shared->startMs + position / GST_MSECOND;
}

qint64 StreamPipeline::bytesReceived() const {
    return m_shared->counters->bytes;
}

qint64 StreamPipeline::audioBytesReceived() const {
    return bytesReceived() - tagBytes();
}

qint64 StreamPipeline::tagBytes() const {
    return m_shared->counters->tagBytes;
}

qint64 StreamPipeline::bytesWaiting() const {
    return m_shared->queued();
}

qint64 StreamPipeline::receivedUntilMs() const {
    const qint64 until = m_shared->receivedUntilMs;
    return until < 0 ? -1 : m_shared->startMs + until;
}

bool StreamPipeline::sourceFinished() const {
    return m_shared->counters->finished;
}

bool StreamPipeline::decodedMp3() const {
    if (receivedUntilMs() < 0)
        return false;
    // Whatever the type finder found, MPEG audio goes through this parser.
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(m_playbin.get()));
    GValue found = G_VALUE_INIT;
    const bool parsed = gst_iterator_find_custom(
        elements,
        +[](gconstpointer value, gconstpointer) -> gint {
            GstElement* element =
                GST_ELEMENT(g_value_get_object(static_cast<const GValue*>(value)));
            return isFactory(element, "mpegaudioparse") ? 0 : 1;
        },
        &found, nullptr);
    if (parsed)
        g_value_unset(&found);
    gst_iterator_free(elements);
    return parsed;
}

double StreamPipeline::linearVolume() const {
    gdouble linear = 0.0;
    gboolean mute = FALSE;
    g_object_get(m_playbin.get(), "volume", &linear, "mute", &mute, nullptr);
    return mute ? 0.0 : linear;
}
