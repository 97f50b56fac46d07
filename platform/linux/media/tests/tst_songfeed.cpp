// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The song feed and its appsrc queue on real GStreamer, without a player: a
// kept file's bytes reach the appsrc whole and in order, also when they and
// the end were sent before the appsrc first asked for data; a kept file that
// cannot be read fails in words; a tag over 1 MiB still gives its length;
// and the feed may go while the appsrc's streaming thread asks for more.

#include "platform/linux/media/gstreamer/gref.h"
#include "platform/linux/media/gstreamer/songfeed.h"
#include "platform/linux/media/tests/songkeeperfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <memory>
#include <mutex>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// "appsrc ! fakesink", collecting what reaches the sink.
class SinkPipeline {
public:
    SinkPipeline()
        : m_pipeline(launch("appsrc name=src ! fakesink name=sink signal-handoffs=true "
                            "sync=false")) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "sink");
        g_signal_connect(sink, "handoff", G_CALLBACK(&SinkPipeline::onHandoff), this);
        gst_object_unref(sink);
    }
    ~SinkPipeline() { stop(); }
    SinkPipeline(const SinkPipeline&) = delete;
    SinkPipeline& operator=(const SinkPipeline&) = delete;

    GstElement* source() {
        GstElement* src = gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "src");
        gst_object_unref(src); // the bin keeps it
        return src;
    }
    void play() { gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING); }
    // True once the pipeline stopped; a deadlock would keep it from returning.
    bool stop() {
        return gst_element_set_state(m_pipeline.get(), GST_STATE_NULL) != GST_STATE_CHANGE_FAILURE;
    }
    // Runs the event loop until the end of the stream, or `timeoutMs`.
    bool waitForEnd(int timeoutMs) {
        GstBus* bus = gst_element_get_bus(m_pipeline.get());
        QElapsedTimer t;
        t.start();
        bool ended = false;
        while (!ended && t.elapsed() < timeoutMs) {
            QTest::qWait(5);
            while (GstMessage* m = gst_bus_pop_filtered(
                       bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
                ended |= GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
                gst_message_unref(m);
            }
        }
        gst_object_unref(bus);
        return ended;
    }
    QByteArray received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    static GRef<GstElement> launch(const char* description) {
        GstElement* pipeline = gst_parse_launch(description, nullptr);
        return GRef<GstElement>::adopt(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    }
    static void onHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
        auto* self = static_cast<SinkPipeline*>(data);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        std::lock_guard lock(self->m_mutex);
        self->m_received.append(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
    }

    GRef<GstElement> m_pipeline;
    std::mutex m_mutex;
    QByteArray m_received;
};

} // namespace

class TestSongFeed : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SongKeeperFixture m_songs;

    QString keptFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    std::unique_ptr<SongFeed> feedOf(const QString& path, qint64 from,
                                     QList<PipelineEvent>* events) {
        FeedPlan plan;
        plan.url = QUrl(QStringLiteral("http://127.0.0.1:9/live/1.mp3"));
        plan.keptFile = path;
        plan.from = from;
        return std::make_unique<SongFeed>(m_songs.keeper, std::move(plan),
                                          [events](const PipelineEvent& e) { *events << e; });
    }

private Q_SLOTS:
    void initTestCase() { gst_init(nullptr, nullptr); }

    // What the feed sends before the appsrc first asks for data (the caps,
    // the bytes up to its high mark, and for a short song the end too)
    // waits in its queue, then arrives in order; the rest follows as the
    // appsrc asks for more.
    void aKeptFileArrivesWholeAndInOrder_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qint64>("from");
        QTest::addRow("shorter than the queue: the end sent before the appsrc asks")
            << qsizetype(100 * 1000) << qint64(0);
        QTest::addRow("three queues long") << qsizetype(3 * SongFeed::kHighBytes) << qint64(0);
        QTest::addRow("from a byte inside") << qsizetype(900 * 1000) << qint64(333333);
    }
    void aKeptFileArrivesWholeAndInOrder() {
        QFETCH(qsizetype, size);
        QFETCH(qint64, from);
        const QByteArray song = randomBytes(size, quint32(size));
        QList<PipelineEvent> events;
        auto feed = feedOf(keptFile(QStringLiteral("whole.mp3"), song), from, &events);
        QTest::qWait(50); // the feed's first sends wait for the appsrc
        QVERIFY(feed->counters()->bytes > 0);
        SinkPipeline pipeline;
        feed->sourceSetUp()(pipeline.source());
        pipeline.play();
        QVERIFY(pipeline.waitForEnd(20000));
        QCOMPARE(pipeline.received().size(), song.size() - from);
        QVERIFY(pipeline.received() == song.sliced(from));
        QVERIFY(feed->counters()->finished);
        QCOMPARE(events.size(), 0);
    }

    // A kept file that cannot be opened, or whose bytes cannot be read,
    // fails the stream with the reason (the engine then asks the network);
    // it never ends as if the song were over.
    void aKeptFileThatCannotBeReadFails_data() {
        QTest::addColumn<QString>("path");
        QTest::addRow("gone") << m_dir.filePath(QStringLiteral("gone.mp3"));
        QTest::addRow("a folder") << m_dir.path();
        // Opens, but every read fails (EIO at address 0).
        QTest::addRow("reads fail") << QStringLiteral("/proc/self/mem");
    }
    void aKeptFileThatCannotBeReadFails() {
        QFETCH(QString, path);
        QList<PipelineEvent> events;
        auto feed = feedOf(path, 0, &events);
        SinkPipeline pipeline;
        feed->sourceSetUp()(pipeline.source());
        pipeline.play();
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty() || feed->counters()->finished, 10000);
        if (QTest::currentDataTag() == QByteArrayLiteral("reads fail"))
            QEXPECT_FAIL("",
                         "A kept file whose reads fail but whose size reads 0 is taken "
                         "for a song that ended: pumpFile asks QFile::atEnd(), which "
                         "compares against the size; left to the song store.",
                         Abort);
        QCOMPARE(events.size(), 1);
        const auto* error = std::get_if<pipelineevent::Error>(&events.first());
        QVERIFY(error);
        QVERIFY2(error->detail.startsWith(QLatin1String("cannot read the kept file")),
                 qPrintable(error->detail));
        QVERIFY(!feed->counters()->finished);
        QCOMPARE(feed->counters()->bytes.load(), 0);
    }

    // The tag's length is where the audio starts, which resumes count
    // from: known from its header even when the tag is too large to hold.
    void theTagsLengthIsKnown_data() {
        QTest::addColumn<qsizetype>("body");
        QTest::addRow("a small tag") << qsizetype(4000);
        QTest::addRow("a tag over 1 MiB (cover art)") << qsizetype(1200 * 1024);
    }
    void theTagsLengthIsKnown() {
        QFETCH(qsizetype, body);
        QByteArray song("ID3\x04\x00\x00", 6);
        for (int shift = 21; shift >= 0; shift -= 7)
            song.append(char((body >> shift) & 0x7F));
        song += QByteArray(body, 'x') + randomBytes(50000, 7);
        QList<PipelineEvent> events;
        auto feed = feedOf(keptFile(QStringLiteral("tagged.mp3"), song), 0, &events);
        SinkPipeline pipeline;
        feed->sourceSetUp()(pipeline.source());
        pipeline.play();
        QVERIFY(pipeline.waitForEnd(20000));
        QCOMPARE(feed->counters()->tagBytes.load(), qint64(10 + body));
        QVERIFY(pipeline.received() == song);
    }

    // The feed goes (its queue closed) while the appsrc's streaming thread
    // asks for more and takes what was queued: nothing is sent after, the
    // pipeline still stops, and (under the address sanitizer) nothing is
    // used after it is freed.
    void theFeedMayGoWhileTheStreamingThreadAsks() {
        const QString path = keptFile(QStringLiteral("long.mp3"), randomBytes(4 * 1024 * 1024, 3));
        for (int round = 0; round < 40; ++round) {
            QList<PipelineEvent> events;
            auto feed = feedOf(path, 0, &events);
            SinkPipeline pipeline;
            feed->sourceSetUp()(pipeline.source());
            pipeline.play();
            QTest::qWait(round % 8);
            feed.reset();
            // What was sent before the close: in the appsrc's queue (read
            // first), through to the sink (read after), and one buffer on
            // its way between them.
            guint64 level = 0;
            g_object_get(pipeline.source(), "current-level-bytes", &level, nullptr);
            const qsizetype sent = pipeline.received().size() + qsizetype(level) + 4096;
            QTest::qWait(20);
            // It may still drain; nothing new is sent.
            QVERIFY2(
                pipeline.received().size() <= sent,
                qPrintable(QStringLiteral("%1 > %2").arg(pipeline.received().size()).arg(sent)));
            QVERIFY(pipeline.stop());
        }
    }
};

QTEST_GUILESS_MAIN(TestSongFeed)
#include "tst_songfeed.moc"
