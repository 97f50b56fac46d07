#include "gstplaybackengine.h"

#include "gstworker.h"
#include "medialog.h"
#include "mp3stream.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <gio/gio.h>
#include <gst/audio/streamvolume.h>
#include <gst/gst.h>
#include <gst/tag/tag.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

// Like every category of the program, only warnings print unless
// QT_LOGGING_RULES asks for more (e.g. "tunvelo.media.debug=true"): a normal
// run prints nothing.
Q_LOGGING_CATEGORY(lcMedia, "tunvelo.media", QtWarningMsg)

namespace {

// How the engine treats a stream; fixed values tuned on loopback and on a
// server that sends no faster than the song's bit rate.
constexpr int kSourceTimeoutSeconds = 8; // HTTP source: give up a silent read
constexpr int kSourceRetries = 2;        // HTTP source: immediate range retries
constexpr int kNoAudioTimeoutMs = 10000; // no sound by then: give up
constexpr qint64 kLeadMs = 150;          // audio received before playing
constexpr int kAssumedBitrate = 128000;  // ... counted at this rate until known
constexpr int kLeadMaxWaitMs = 300;      // ... but never wait longer than this
constexpr int kResumeAttempts = 3;       // after the source's own retries
constexpr int kResumeFirstWaitMs = 500;  // doubles with each attempt
constexpr gint64 kBufferDurationNs = 1000 * GST_MSECOND;
// A paused sound output's clock stands still, once it has caught up with
// what the sound server had already taken. When it keeps running, the output
// was paused as it started and the sound server did not stop it: it either
// plays on, or, resumed, sits silent for as long as the pause lasted.
constexpr int kPauseCheckFirstMs = 400;    // the first look after a pause
constexpr int kPauseCheckMs = 300;         // ... then this often
constexpr gint64 kClockLookMinUs = 200000; // two looks at least this far apart
constexpr qint64 kReplayAtMostMs = 1500;   // a restart from the top replays no more

// A counted reference to a GstObject; copies share it.
template <typename T> class GstRef {
public:
    GstRef() = default;
    static GstRef adopt(T* object) { return GstRef(object); }
    GstRef(const GstRef& other)
        : m_object(other.m_object) {
        if (m_object)
            gst_object_ref(m_object);
    }
    GstRef(GstRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)) {}
    GstRef& operator=(GstRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GstRef() {
        if (m_object)
            gst_object_unref(m_object);
    }
    [[nodiscard]] T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GstRef(T* object)
        : m_object(object) {}
    T* m_object = nullptr;
};

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GFreeDeleter {
    void operator()(gchar* s) const { g_free(s); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using MessagePtr = std::shared_ptr<GstMessage>;

QString fromUtf8(const gchar* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// What the streaming threads of one pipeline report; shared with GStreamer's
// callbacks, so it outlives whichever side lets go last.
struct StreamCounters {
    std::atomic<qint64> bytes{0};
    // Of those, the ID3v2 tag at the start, when the engine read it itself.
    std::atomic<qint64> tagBytes{0};
    // Serialises state changes with the teardown, so that a late PLAYING
    // from the control thread cannot revive a pipeline set to NULL.
    std::mutex stateMutex;
    bool dropped = false;
    // The last look at the paused pipeline's clock, and when it was taken on
    // the monotonic clock (under stateMutex, on the control thread).
    GstClockTime clockSeen = GST_CLOCK_TIME_NONE;
    gint64 seenAtUs = 0;
};

GstClockTime pipelineClockTime(GstElement* pipeline) {
    GstClock* clock = gst_element_get_clock(pipeline);
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return now;
}

// Looks at the clock of a paused pipeline; true when, since the last look,
// it ran at more than half the real pace. Call with stateMutex held.
bool pausedClockRunsOn(GstElement* pipeline, StreamCounters& counters) {
    const GstClockTime now = pipelineClockTime(pipeline);
    const gint64 nowUs = g_get_monotonic_time();
    const GstClockTime seen = std::exchange(counters.clockSeen, now);
    const gint64 realUs = nowUs - std::exchange(counters.seenAtUs, nowUs);
    if (!GST_CLOCK_TIME_IS_VALID(seen) || !GST_CLOCK_TIME_IS_VALID(now) || realUs < kClockLookMinUs)
        return false;
    const gint64 advancedUs = gint64(now > seen ? now - seen : 0) / 1000;
    if (2 * advancedUs <= realUs)
        return false;
    qCInfo(lcMedia) << "paused output clock ran" << advancedUs / 1000 << "ms in" << realUs / 1000
                    << "ms";
    return true;
}

bool isSink(GstObject* object) {
    if (!GST_IS_ELEMENT(object))
        return false;
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(object));
    const gchar* klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    return klass && g_strrstr(klass, "Sink");
}

bool isHttpSource(GstObject* object) {
    return object && g_strcmp0(G_OBJECT_TYPE_NAME(object), "GstSoupHTTPSrc") == 0;
}

// Watches what the HTTP source sends, on its streaming thread: counts the
// bytes, and when the server declares MP3, tells the type finder behind the
// source so, and reads the ID3v2 tag itself (the tag then reaches the MP3
// parser, which skips it, instead of a tag demuxer that would hold the audio
// back until 8 KB of it had arrived).
class SourceWatch {
public:
    explicit SourceWatch(std::shared_ptr<StreamCounters> counters)
        : m_counters(std::move(counters)) {}

    static GstPadProbeReturn onProbe(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
        auto* watch = static_cast<SourceWatch*>(user);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            watch->onEvent(pad, GST_PAD_PROBE_INFO_EVENT(info));
        } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            watch->onBuffer(pad, GST_PAD_PROBE_INFO_BUFFER(info));
        } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
            GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
            for (guint i = 0; list && i < gst_buffer_list_length(list); ++i)
                watch->onBuffer(pad, gst_buffer_list_get(list, i));
        }
        return GST_PAD_PROBE_OK;
    }

private:
    static constexpr qsizetype kTagLimit = 1024 * 1024;

    void onEvent(GstPad* pad, GstEvent* event) {
        if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM_STICKY ||
            !gst_event_has_name(event, "http-headers"))
            return;
        const GstStructure* headers = responseHeaders(gst_event_get_structure(event));
        if (!headers || !mp3stream::isMp3ContentType(headerValue(headers, "Content-Type")))
            return;
        // The type finder takes forced caps as long as it has not decided.
        GstPad* peer = gst_pad_get_peer(pad);
        GstElement* next = peer ? gst_pad_get_parent_element(peer) : nullptr;
        GstElementFactory* factory = next ? gst_element_get_factory(next) : nullptr;
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "typefind") == 0) {
            GstCaps* caps =
                gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, nullptr);
            g_object_set(next, "force-caps", caps, nullptr);
            gst_caps_unref(caps);
            m_readTag = true;
        }
        if (next)
            gst_object_unref(next);
        if (peer)
            gst_object_unref(peer);
    }

    void onBuffer(GstPad* pad, GstBuffer* buffer) {
        if (!buffer)
            return;
        m_counters->bytes += qint64(gst_buffer_get_size(buffer));
        if (!m_readTag || m_tag.status() != mp3stream::Id3v2Collector::Status::NeedMore)
            return;
        // Only a stream fetched from its first byte starts with the tag.
        if (!m_sawFirst && GST_BUFFER_OFFSET_IS_VALID(buffer) && GST_BUFFER_OFFSET(buffer) != 0)
            m_tag.giveUp();
        m_sawFirst = true;
        GstMapInfo map;
        if (m_tag.status() != mp3stream::Id3v2Collector::Status::NeedMore ||
            !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        m_tag.feed(QByteArrayView(reinterpret_cast<const char*>(map.data), qsizetype(map.size)));
        gst_buffer_unmap(buffer, &map);
        if (m_tag.status() == mp3stream::Id3v2Collector::Status::Complete) {
            const QByteArray tag = m_tag.takeTag();
            m_counters->tagBytes = tag.size();
            postTags(pad, tag);
        }
    }

    static void postTags(GstPad* pad, const QByteArray& tag) {
        GstBuffer* buffer = gst_buffer_new_memdup(tag.constData(), gsize(tag.size()));
        GstTagList* tags = gst_tag_list_from_id3v2_tag(buffer);
        gst_buffer_unref(buffer);
        GstElement* source = gst_pad_get_parent_element(pad);
        if (tags && source)
            gst_element_post_message(source, gst_message_new_tag(GST_OBJECT(source), tags));
        else if (tags)
            gst_tag_list_unref(tags);
        if (source)
            gst_object_unref(source);
    }

    static const GstStructure* responseHeaders(const GstStructure* event) {
        const GValue* value = event ? gst_structure_get_value(event, "response-headers") : nullptr;
        return value && GST_VALUE_HOLDS_STRUCTURE(value) ? gst_value_get_structure(value) : nullptr;
    }

    // A header's value, its name matched without regard to case.
    static QByteArrayView headerValue(const GstStructure* headers, const char* name) {
        for (int i = 0; i < gst_structure_n_fields(headers); ++i) {
            const gchar* field = gst_structure_nth_field_name(headers, i);
            if (g_ascii_strcasecmp(field, name) != 0)
                continue;
            const GValue* v = gst_structure_get_value(headers, field);
            return G_VALUE_HOLDS_STRING(v) ? QByteArrayView(g_value_get_string(v))
                                           : QByteArrayView();
        }
        return {};
    }

    std::shared_ptr<StreamCounters> m_counters;
    bool m_readTag = false;
    bool m_sawFirst = false;
    mp3stream::Id3v2Collector m_tag{kTagLimit};
};

} // namespace

struct GstPlaybackEngine::Private {
    // Carries bus messages from GStreamer's threads to the GUI thread while
    // the engine lives; cleared (under the lock) when it goes.
    struct Relay {
        std::mutex mutex;
        GstPlaybackEngine* engine = nullptr;
    };
    struct BusContext {
        std::shared_ptr<Relay> relay;
        quint64 streamId;
    };

    // One opened URL: its pipeline and what we learnt about it.
    struct Stream {
        quint64 id = 0;
        GstRef<GstElement> pipeline;
        std::shared_ptr<StreamCounters> counters;
        bool prerolled = false;     // reached PAUSED once
        bool seekPending = false;   // a seek after preroll is under way
        bool started = false;       // reached PLAYING once
        bool playRequested = false; // PLAYING asked for, maybe not reached yet
        bool bufferingPaused = false;
        bool bufferFilled = false; // the buffer has been full since the start
        bool failed = false;
        int httpStatus = -1; // of the last answer; libsoup codes < 100
        bool acceptsRanges = false;
        int bitrate = 0;     // bits a second, from the parser's tags
        qint64 seekToMs = 0; // where to start after preroll
        QElapsedTimer sincePreroll;
    };

    explicit Private(GstPlaybackEngine* engine)
        : q(engine)
        , relay(std::make_shared<Relay>()) {
        relay->engine = engine;
        watchdog.setSingleShot(true);
        leadTimer.setInterval(20);
        resumeTimer.setSingleShot(true);
        pauseCheck.setInterval(kPauseCheckMs);
    }

    GstPlaybackEngine* q;
    std::shared_ptr<Relay> relay;
    // State changes of the current pipeline, in order.
    GstWorker control{"tunvelo-gst-ctl"};
    // Teardown of dropped pipelines, which may take a while.
    GstWorker reaper{"tunvelo-gst-end"};

    std::optional<Stream> stream;
    quint64 nextStreamId = 1;
    // The next stream's audio sink, already connected to the sound server.
    GstRef<GstElement> spareSink;
    QUrl url;
    MediaPlayer::State state = MediaPlayer::State::Stopped;
    bool userPaused = false;
    double volume = 0.5;
    bool muted = false;
    double rate = 1.0;
    double balance = 0.0;
    double startPositionSeconds = 0.0;
    QString title;
    int resumeAttempt = 0;

    QTimer watchdog;
    QTimer leadTimer;
    QTimer resumeTimer;
    qint64 resumeAtMs = 0;
    // Checks, a moment after a pause, that the output really stopped.
    QTimer pauseCheck;
    // Set while paused when the stream had to be dropped: where to start
    // it afresh on resume.
    std::optional<qint64> restartAtMs;

    void setState(MediaPlayer::State s) {
        if (state == s)
            return;
        state = s;
        Q_EMIT q->stateChanged(s);
    }

    void setPipelineState(GstState target) {
        if (!stream)
            return;
        control.post([pipeline = stream->pipeline, counters = stream->counters, target] {
            std::lock_guard lock(counters->stateMutex);
            if (!counters->dropped)
                gst_element_set_state(pipeline.get(), target);
        });
    }

    // Pauses the sound output and notes where the pipeline clock stood.
    void pauseOutput() {
        if (!stream)
            return;
        control.post([pipeline = stream->pipeline, counters = stream->counters] {
            std::lock_guard lock(counters->stateMutex);
            if (counters->dropped)
                return;
            gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
            counters->clockSeen = GST_CLOCK_TIME_NONE;
        });
    }

    // Resumes the sound output, unless its clock ran on while it was paused:
    // then the pipeline cannot be trusted to resume in time, and the GUI
    // thread is asked to start the stream afresh where it stood.
    void resumeOutput() {
        if (!stream)
            return;
        stream->playRequested = true;
        control.post([pipeline = stream->pipeline, counters = stream->counters, relay = relay,
                      id = stream->id] {
            std::lock_guard lock(counters->stateMutex);
            if (counters->dropped)
                return;
            const bool ranOn = pausedClockRunsOn(pipeline.get(), *counters);
            counters->clockSeen = GST_CLOCK_TIME_NONE;
            if (ranOn) {
                std::lock_guard relayLock(relay->mutex);
                if (GstPlaybackEngine* engine = relay->engine)
                    QMetaObject::invokeMethod(
                        engine, [engine, id] { engine->d->onOutputRanOn(id); },
                        Qt::QueuedConnection);
                return;
            }
            gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        });
    }

    // Asks the control thread whether the paused output's clock has stood
    // still; when it ran on, the output never stopped (or will not resume in
    // time) and onOutputRanOn() drops the stream.
    void checkPausedOutput() {
        if (!stream || !userPaused)
            return;
        control.post([pipeline = stream->pipeline, counters = stream->counters, relay = relay,
                      id = stream->id] {
            std::lock_guard lock(counters->stateMutex);
            if (counters->dropped || !pausedClockRunsOn(pipeline.get(), *counters))
                return;
            std::lock_guard relayLock(relay->mutex);
            if (GstPlaybackEngine* engine = relay->engine)
                QMetaObject::invokeMethod(
                    engine, [engine, id] { engine->d->onOutputRanOn(id); }, Qt::QueuedConnection);
        });
    }

    // Stream `id` was paused, yet its output went on (or would resume only
    // after a silence as long as the pause): drop it, and start afresh where
    // it stood, at once if the person has already resumed, else on resume.
    void onOutputRanOn(quint64 id) {
        if (!stream || stream->id != id || stream->failed || url.isEmpty())
            return;
        gint64 position = 0;
        qint64 atMs = gst_element_query_position(stream->pipeline.get(), GST_FORMAT_TIME, &position)
                          ? position / GST_MSECOND
                          : 0;
        // Without ranges a start past zero cannot be fetched: start from the
        // top only while little would be heard twice.
        if (!stream->acceptsRanges && atMs > kReplayAtMostMs) {
            qCInfo(lcMedia) << "keeping a paused stream without ranges at" << atMs << "ms";
            return;
        }
        if (!stream->acceptsRanges)
            atMs = 0;
        if (userPaused) {
            dropStream();
            restartAtMs = atMs;
        } else {
            startStream(atMs);
        }
    }

    // Starts a pipeline for `url`, starting at `atMs` into the song.
    void startStream(qint64 atMs) {
        dropStream();
        GstElement* element = gst_element_factory_make("playbin", nullptr);
        if (!element) {
            fail(Failure::Other, QStringLiteral("cannot create playbin"));
            return;
        }
        Stream s;
        s.id = nextStreamId++;
        s.pipeline = GstRef<GstElement>::adopt(GST_ELEMENT(gst_object_ref_sink(element)));
        s.counters = std::make_shared<StreamCounters>();
        s.seekToMs = atMs;
        GstElement* p = s.pipeline.get();

        gst_util_set_object_arg(G_OBJECT(p), "flags", "audio+soft-volume");
        const QByteArray uri = url.toEncoded();
        g_object_set(p, "uri", uri.constData(), "buffer-duration", kBufferDurationNs, nullptr);
        if (GstRef<GstElement> sink = takeSpareSink())
            g_object_set(p, "audio-sink", sink.get(), nullptr);
        if (GstElement* filter = makeAudioFilter())
            g_object_set(p, "audio-filter", filter, nullptr);
        applyVolume(p);

        g_signal_connect_data(
            p, "source-setup", G_CALLBACK(&Private::onSourceSetup),
            new std::shared_ptr<StreamCounters>(s.counters),
            [](gpointer data, GClosure*) {
                delete static_cast<std::shared_ptr<StreamCounters>*>(data);
            },
            GConnectFlags(0));

        GstBus* bus = gst_element_get_bus(p);
        gst_bus_set_sync_handler(bus, &Private::onSyncMessage, new BusContext{relay, s.id},
                                 [](gpointer data) { delete static_cast<BusContext*>(data); });
        gst_object_unref(bus);

        stream = std::move(s);
        setState(MediaPlayer::State::Connecting);
        watchdog.start(kNoAudioTimeoutMs);
        // Preroll first; PLAYING follows once a safe amount has arrived.
        setPipelineState(GST_STATE_PAUSED);
    }

    // Hands out the prepared sink and prepares the next one in the background,
    // so that a stream does not wait for the connection to the sound server.
    GstRef<GstElement> takeSpareSink() {
        GstRef<GstElement> sink = std::move(spareSink);
        if (!sink)
            sink = makeSink();
        spareSink = makeSink();
        if (spareSink)
            control.post(
                [next = spareSink] { gst_element_set_state(next.get(), GST_STATE_READY); });
        return sink;
    }

    static GstRef<GstElement> makeSink() {
        GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
        return sink ? GstRef<GstElement>::adopt(GST_ELEMENT(gst_object_ref_sink(sink)))
                    : GstRef<GstElement>();
    }

    GstElement* makeAudioFilter() const {
        QStringList parts;
        if (!qFuzzyCompare(rate, 1.0))
            parts << QStringLiteral("scaletempo");
        if (!qFuzzyIsNull(balance))
            parts << QStringLiteral("audioconvert ! audiopanorama panorama=%1").arg(balance);
        if (parts.isEmpty())
            return nullptr;
        GError* error = nullptr;
        GstElement* bin = gst_parse_bin_from_description(
            parts.join(QStringLiteral(" ! ")).toUtf8().constData(), TRUE, &error);
        if (error) {
            qCWarning(lcMedia) << "audio filter unavailable:" << error->message;
            g_error_free(error);
            return nullptr;
        }
        return bin;
    }

    void applyVolume(GstElement* p) const {
        gst_stream_volume_set_volume(GST_STREAM_VOLUME(p), GST_STREAM_VOLUME_FORMAT_CUBIC,
                                     std::clamp(volume, 0.0, 1.0));
        g_object_set(p, "mute", gboolean(muted), nullptr);
    }

    // Hands the current pipeline to the reaper; messages still on their way
    // from it are recognised by the stream id and ignored.
    void dropStream() {
        watchdog.stop();
        leadTimer.stop();
        pauseCheck.stop();
        if (!stream)
            return;
        reaper.post([pipeline = std::move(stream->pipeline), counters = stream->counters] {
            {
                std::lock_guard lock(counters->stateMutex);
                counters->dropped = true;
            }
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
            // Messages left on the bus hold their sources, and so the whole
            // pipeline: drop them, and whatever comes after.
            GstBus* bus = gst_element_get_bus(pipeline.get());
            gst_bus_set_flushing(bus, TRUE);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        });
        stream.reset();
    }

    void fail(Failure failure, const QString& detail) {
        qCInfo(lcMedia) << "stream failed:" << failure << detail << url;
        dropStream();
        resumeTimer.stop();
        Q_EMIT q->failed(failure, detail);
        setState(MediaPlayer::State::Failed);
    }

    // Runs on a streaming thread: forwards the messages we act on. Every
    // message is dropped here, and a sync handler that drops a message owns
    // it: each left alive would hold its source element, and through it the
    // whole pipeline with its sockets and threads.
    static GstBusSyncReply onSyncMessage(GstBus*, GstMessage* message, gpointer data) {
        if (wanted(message)) {
            auto* context = static_cast<BusContext*>(data);
            std::lock_guard lock(context->relay->mutex);
            if (GstPlaybackEngine* engine = context->relay->engine) {
                MessagePtr held(gst_message_ref(message), &gst_message_unref);
                QMetaObject::invokeMethod(
                    engine,
                    [engine, id = context->streamId, held] {
                        engine->d->handleMessage(id, held.get());
                    },
                    Qt::QueuedConnection);
            }
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    static bool wanted(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED:
            return GST_IS_PIPELINE(GST_MESSAGE_SRC(message));
        case GST_MESSAGE_ELEMENT: {
            const GstStructure* s = gst_message_get_structure(message);
            return s && gst_structure_has_name(s, "http-headers");
        }
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_BUFFERING:
        case GST_MESSAGE_TAG:
        case GST_MESSAGE_ASYNC_DONE:
            return true;
        default:
            return false;
        }
    }

    // Runs on the thread that starts the pipeline: sets up the HTTP source.
    static void onSourceSetup(GstElement*, GstElement* source, gpointer data) {
        auto counters = *static_cast<std::shared_ptr<StreamCounters>*>(data);
        GObjectClass* klass = G_OBJECT_GET_CLASS(source);
        if (g_object_class_find_property(klass, "timeout"))
            g_object_set(source, "timeout", guint(kSourceTimeoutSeconds), nullptr);
        if (g_object_class_find_property(klass, "retries"))
            g_object_set(source, "retries", gint(kSourceRetries), nullptr);
        if (g_object_class_find_property(klass, "user-agent"))
            g_object_set(source, "user-agent", "Tunvelo/" TUNVELO_VERSION, nullptr);
        GstPad* pad = gst_element_get_static_pad(source, "src");
        if (!pad)
            return;
        gst_pad_add_probe(pad,
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER |
                                          GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                          GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &SourceWatch::onProbe, new SourceWatch(std::move(counters)),
                          [](gpointer user) { delete static_cast<SourceWatch*>(user); });
        gst_object_unref(pad);
    }

    void handleMessage(quint64 id, GstMessage* message) {
        if (!stream || stream->id != id || stream->failed)
            return;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            onError(message);
            break;
        case GST_MESSAGE_EOS:
            dropStream();
            setState(MediaPlayer::State::Finished);
            break;
        case GST_MESSAGE_STATE_CHANGED:
            onStateChanged(message);
            break;
        case GST_MESSAGE_ASYNC_DONE:
            onPrerolled();
            break;
        case GST_MESSAGE_BUFFERING:
            onBuffering(message);
            break;
        case GST_MESSAGE_TAG:
            onTags(message);
            break;
        case GST_MESSAGE_ELEMENT:
            onHttpHeaders(gst_message_get_structure(message));
            break;
        default:
            break;
        }
    }

    void onStateChanged(GstMessage* message) {
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(stream->pipeline.get()))
            return;
        GstState oldState, newState, pending;
        gst_message_parse_state_changed(message, &oldState, &newState, &pending);
        qCDebug(lcMedia) << "pipeline" << gst_element_state_get_name(oldState) << "->"
                         << gst_element_state_get_name(newState);
        if (newState == GST_STATE_PLAYING) {
            if (!stream->started) {
                stream->started = true;
                watchdog.stop();
            }
            resumeAttempt = 0;
            if (!userPaused && !stream->bufferingPaused)
                setState(MediaPlayer::State::Playing);
        }
    }

    void onPrerolled() {
        if (stream->seekPending) {
            stream->seekPending = false;
        } else if (!stream->prerolled) {
            stream->prerolled = true;
            stream->sincePreroll.start();
            if (stream->seekToMs > 0 || !qFuzzyCompare(rate, 1.0)) {
                stream->seekPending = true;
                control.post([pipeline = stream->pipeline, counters = stream->counters,
                              atMs = stream->seekToMs, r = rate] {
                    std::lock_guard lock(counters->stateMutex);
                    if (!counters->dropped)
                        gst_element_seek(pipeline.get(), r, GST_FORMAT_TIME,
                                         GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                         GST_SEEK_TYPE_SET, atMs * GST_MSECOND, GST_SEEK_TYPE_NONE,
                                         GST_CLOCK_TIME_NONE);
                });
                return;
            }
        } else {
            return;
        }
        if (!stream->started && !userPaused)
            startWhenLeadIsSafe();
    }

    // Goes to PLAYING once enough has arrived to ride out a server that sends
    // no faster than the bit rate; on a fast server that is at once.
    void startWhenLeadIsSafe() {
        if (!stream || stream->started || userPaused)
            return;
        const int bitrate = stream->bitrate > 0 ? stream->bitrate : kAssumedBitrate;
        const qint64 audioBytes = stream->counters->bytes - stream->counters->tagBytes;
        if (audioBytes * 8 * 1000 >= qint64(bitrate) * kLeadMs ||
            stream->sincePreroll.elapsed() >= kLeadMaxWaitMs) {
            leadTimer.stop();
            stream->playRequested = true;
            setPipelineState(GST_STATE_PLAYING);
        } else if (!leadTimer.isActive()) {
            leadTimer.start();
        }
    }

    void onBuffering(GstMessage* message) {
        gint percent = 0;
        gst_message_parse_buffering(message, &percent);
        qCDebug(lcMedia) << "buffering" << percent << "started" << stream->started;
        // Before the first start the lead check decides. Afterwards only a
        // real underrun, a buffer that was full and ran low, pauses until it
        // has filled again; a server that sends no faster than the bit rate
        // never fills it, and pausing there would only add silence.
        if (percent >= 100)
            stream->bufferFilled = true;
        if (!stream->started)
            return;
        if (percent < 100 && !stream->bufferFilled)
            return;
        if (percent < 100) {
            if (!stream->bufferingPaused) {
                stream->bufferingPaused = true;
                if (!userPaused)
                    pauseOutput();
            }
            if (!userPaused) {
                setState(MediaPlayer::State::Buffering);
                Q_EMIT q->bufferingProgress(percent);
            }
        } else if (stream->bufferingPaused) {
            stream->bufferingPaused = false;
            if (!userPaused) {
                setState(MediaPlayer::State::Playing);
                resumeOutput();
            }
        }
    }

    void onTags(GstMessage* message) {
        GstTagList* tags = nullptr;
        gst_message_parse_tag(message, &tags);
        guint bitrate = 0;
        if (gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate) ||
            gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate))
            if (bitrate >= 8000 && bitrate <= 640000) // the range MP3 can carry
                stream->bitrate = int(bitrate);
        gchar* value = nullptr;
        if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &value)) {
            const QString newTitle = QString::fromUtf8(value).trimmed();
            g_free(value);
            if (!newTitle.isEmpty() && newTitle != title) {
                title = newTitle;
                Q_EMIT q->titleChanged(title);
            }
        }
        gst_tag_list_unref(tags);
    }

    void onHttpHeaders(const GstStructure* s) {
        guint status = 0;
        if (gst_structure_get_uint(s, "http-status-code", &status))
            stream->httpStatus = int(status);
        const GValue* headersValue = gst_structure_get_value(s, "response-headers");
        if (!headersValue || !GST_VALUE_HOLDS_STRUCTURE(headersValue))
            return;
        const GstStructure* headers = gst_value_get_structure(headersValue);
        for (int i = 0; i < gst_structure_n_fields(headers); ++i) {
            const gchar* name = gst_structure_nth_field_name(headers, i);
            if (g_ascii_strcasecmp(name, "Accept-Ranges") != 0)
                continue;
            const GValue* v = gst_structure_get_value(headers, name);
            if (G_VALUE_HOLDS_STRING(v) && g_strrstr(g_value_get_string(v), "bytes"))
                stream->acceptsRanges = true;
        }
        if (status == 206)
            stream->acceptsRanges = true;
    }

    void onError(GstMessage* message) {
        GError* rawError = nullptr;
        gchar* rawDebug = nullptr;
        gst_message_parse_error(message, &rawError, &rawDebug);
        GErrorPtr error(rawError);
        GCharPtr debug(rawDebug);
        const QString detail =
            fromUtf8(error->message) + QStringLiteral(" | ") + fromUtf8(debug.get());
        bool resumable = false;
        const Failure failure =
            classify(GST_MESSAGE_SRC(message), error.get(), debug.get(), &resumable);
        stream->failed = true;

        if (resumable && stream->started && stream->acceptsRanges &&
            resumeAttempt < kResumeAttempts) {
            gint64 position = 0;
            if (gst_element_query_position(stream->pipeline.get(), GST_FORMAT_TIME, &position))
                resumeAtMs = position / GST_MSECOND;
            ++resumeAttempt;
            qCInfo(lcMedia) << "connection lost at" << resumeAtMs << "ms, resuming, attempt"
                            << resumeAttempt << detail;
            dropStream();
            setState(MediaPlayer::State::Connecting);
            Q_EMIT q->reconnecting(resumeAttempt);
            resumeTimer.start(kResumeFirstWaitMs << (resumeAttempt - 1));
            return;
        }
        fail(failure, detail);
    }

    Failure classify(GstObject* source, const GError* error, const gchar* debug,
                     bool* resumable) const {
        const int status = stream->httpStatus;
        if (status == 404 || status == 410)
            return Failure::NotFound;
        // libsoup 2 reports an endless redirect as its own status 10.
        if (status == 10 || (status >= 300 && status < 400))
            return Failure::RedirectLoop;
        if (status >= 400 && status < 600)
            return Failure::ServerError;

        const bool fromSource = isHttpSource(source);
        const QString text =
            (fromUtf8(error->message) + QLatin1Char(' ') + fromUtf8(debug)).toLower();
        if (error->domain == GST_RESOURCE_ERROR) {
            switch (error->code) {
            case GST_RESOURCE_ERROR_NOT_FOUND:
                if (fromSource && text.contains(QLatin1String("resolv")))
                    return Failure::HostNotFound;
                return fromSource && status < 100 ? Failure::HostNotFound : Failure::NotFound;
            case GST_RESOURCE_ERROR_OPEN_READ:
            case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
                if (fromSource)
                    return text.contains(QLatin1String("resolv")) ? Failure::HostNotFound
                                                                  : Failure::ConnectionRefused;
                break;
            case GST_RESOURCE_ERROR_SEEK:
                // The server answered a range request with the whole file.
                return Failure::ConnectionLost;
            case GST_RESOURCE_ERROR_READ:
                if (stream->counters->bytes == 0 && !stream->started)
                    return Failure::NotResponding;
                *resumable = true;
                return Failure::ConnectionLost;
            case GST_RESOURCE_ERROR_OPEN_WRITE:
            case GST_RESOURCE_ERROR_BUSY:
            case GST_RESOURCE_ERROR_WRITE:
                if (isSink(source))
                    return Failure::NoAudioOutput;
                break;
            default:
                break;
            }
        }
        if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
            return Failure::NotMp3;
        if (error->domain == GST_STREAM_ERROR) {
            switch (error->code) {
            case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            case GST_STREAM_ERROR_WRONG_TYPE:
            case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            case GST_STREAM_ERROR_DECODE:
            case GST_STREAM_ERROR_DEMUX:
            case GST_STREAM_ERROR_FORMAT:
                return Failure::NotMp3;
            case GST_STREAM_ERROR_FAILED:
                // A flow error from the source: the connection broke.
                if (fromSource) {
                    *resumable = true;
                    return Failure::ConnectionLost;
                }
                break;
            default:
                break;
            }
        }
        if (isSink(source))
            return Failure::NoAudioOutput;
        return Failure::Other;
    }

    void onWatchdog() {
        if (!stream || stream->started)
            return;
        fail(stream->counters->bytes > 0 ? Failure::TooSlow : Failure::NotResponding,
             QStringLiteral("no sound after %1 ms, %2 bytes received")
                 .arg(kNoAudioTimeoutMs)
                 .arg(stream->counters->bytes.load()));
    }
};

GstPlaybackEngine::GstPlaybackEngine(QObject* parent)
    : PlaybackEngine(parent)
    , d(std::make_unique<Private>(this)) {
    // Type finding loads every plugin that registers a type finder on its
    // first use; do that now, in the background, not when a song is asked for.
    d->control.post([] {
        GList* finders = gst_type_find_factory_get_list();
        for (GList* item = finders; item; item = item->next)
            if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(item->data)))
                gst_object_unref(loaded);
        gst_plugin_feature_list_free(finders);
        // The elements a stream is built from: their plugins are loaded and
        // their classes set up on first creation, so create each once now.
        for (const char* name : {"playbin", "uridecodebin", "decodebin", "souphttpsrc", "queue2",
                                 "typefind", "id3demux", "mpegaudioparse", "mpg123audiodec",
                                 "audioconvert", "audioresample", "volume"})
            if (GstElement* element = gst_element_factory_make(name, nullptr))
                gst_object_unref(gst_object_ref_sink(element));
        // The HTTP library's first session looks up the system's proxy
        // settings and certificate store through GIO, which loads its modules.
        g_proxy_resolver_get_default();
        if (GTlsBackend* tls = g_tls_backend_get_default())
            if (GTlsDatabase* database = g_tls_backend_get_default_database(tls))
                g_object_unref(database);
        g_object_unref(g_resolver_get_default());
    });
    d->spareSink = Private::makeSink();
    if (d->spareSink)
        d->control.post(
            [sink = d->spareSink] { gst_element_set_state(sink.get(), GST_STATE_READY); });
    connect(&d->watchdog, &QTimer::timeout, this, [this] { d->onWatchdog(); });
    connect(&d->leadTimer, &QTimer::timeout, this, [this] { d->startWhenLeadIsSafe(); });
    connect(&d->pauseCheck, &QTimer::timeout, this, [this] {
        d->pauseCheck.setInterval(kPauseCheckMs);
        d->checkPausedOutput();
    });
    connect(&d->resumeTimer, &QTimer::timeout, this, [this] {
        if (!d->url.isEmpty())
            d->startStream(d->resumeAtMs);
    });
}

GstPlaybackEngine::~GstPlaybackEngine() {
    {
        std::lock_guard lock(d->relay->mutex);
        d->relay->engine = nullptr;
    }
    d->dropStream();
    if (d->spareSink)
        d->reaper.post([sink = std::move(d->spareSink)] {
            gst_element_set_state(sink.get(), GST_STATE_NULL);
        });
}

void GstPlaybackEngine::open(const QUrl& url) {
    d->url = url;
    d->userPaused = false;
    d->restartAtMs.reset();
    d->resumeAttempt = 0;
    d->resumeTimer.stop();
    if (!d->title.isEmpty()) {
        d->title.clear();
        Q_EMIT titleChanged(d->title);
    }
    if (url.isEmpty()) {
        stop();
        return;
    }
    const double startSeconds = std::exchange(d->startPositionSeconds, 0.0);
    d->startStream(qint64(startSeconds * 1000));
}

void GstPlaybackEngine::resume() {
    if (!d->userPaused)
        return;
    d->userPaused = false;
    d->pauseCheck.stop();
    if (const std::optional<qint64> atMs = std::exchange(d->restartAtMs, std::nullopt)) {
        d->startStream(*atMs);
        return;
    }
    if (!d->stream)
        return;
    if (d->stream->started || d->stream->playRequested) {
        if (!d->stream->bufferingPaused)
            d->resumeOutput();
        else
            d->setState(MediaPlayer::State::Buffering);
    } else {
        d->setState(MediaPlayer::State::Connecting);
        d->watchdog.start(kNoAudioTimeoutMs);
        if (d->stream->prerolled && !d->stream->seekPending)
            d->startWhenLeadIsSafe();
    }
}

void GstPlaybackEngine::pause() {
    if (!d->stream || d->userPaused)
        return;
    d->userPaused = true;
    d->leadTimer.stop();
    // PLAYING may have been asked for and not yet reached: pause all the same,
    // after it, or the pipeline plays on while the player says it is paused.
    if (d->stream->started || d->stream->playRequested) {
        d->pauseOutput();
        d->pauseCheck.start(kPauseCheckFirstMs);
    } else
        d->watchdog.stop(); // a person's pause is no server's silence
    d->setState(MediaPlayer::State::Paused);
}

void GstPlaybackEngine::stop() {
    d->resumeTimer.stop();
    d->userPaused = false;
    d->restartAtMs.reset();
    d->dropStream();
    d->setState(MediaPlayer::State::Stopped);
}

void GstPlaybackEngine::setVolume(double volume) {
    d->volume = std::clamp(volume, 0.0, 1.0);
    if (d->stream)
        d->applyVolume(d->stream->pipeline.get());
}

void GstPlaybackEngine::setMuted(bool muted) {
    d->muted = muted;
    if (d->stream)
        d->applyVolume(d->stream->pipeline.get());
}

void GstPlaybackEngine::setRate(double rate) {
    if (rate > 0.0 && std::isfinite(rate))
        d->rate = rate;
}

void GstPlaybackEngine::setBalance(double balance) {
    d->balance = std::clamp(balance, -1.0, 1.0);
}

void GstPlaybackEngine::setStartPosition(double seconds) {
    d->startPositionSeconds = std::max(0.0, seconds);
}

qint64 GstPlaybackEngine::positionMs() const {
    if (!d->stream || !d->stream->prerolled)
        return -1;
    gint64 position = 0;
    if (!gst_element_query_position(d->stream->pipeline.get(), GST_FORMAT_TIME, &position))
        return -1;
    return position / GST_MSECOND;
}

double GstPlaybackEngine::pipelineVolume() const {
    if (!d->stream)
        return -1.0;
    gdouble linear = 0.0;
    gboolean mute = FALSE;
    g_object_get(d->stream->pipeline.get(), "volume", &linear, "mute", &mute, nullptr);
    return mute ? 0.0 : linear;
}
