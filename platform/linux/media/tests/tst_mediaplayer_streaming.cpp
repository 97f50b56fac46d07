// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real player on real GStreamer against the local stream server, with the
// sound checked on a PulseAudio null sink: songs start, switch, pause, resume
// and end; connections opened ahead carry them; nothing is left behind.

#include "platform/linux/media/tests/streamingfixture.h"

#include <QScopeGuard>
#include <QSet>

using namespace streaming;

class TestMediaPlayerStreaming : public StreamingTest {
    Q_OBJECT

private Q_SLOTS:
    void aSongPlaysAndItsToneIsHeard() {
        auto player = makePlayer();
        QSignalSpy titles(player.get(), &MediaPlayer::streamTitleChanged);
        expectHeard(*player, 3);
        // The title of the song's ID3v2 tag, announced.
        QTRY_VERIFY(!titles.isEmpty());
        QCOMPARE(titles.last().at(0).toString(), QStringLiteral("Song 3"));
        QCOMPARE(player->streamTitle(), QStringLiteral("Song 3"));
    }

    void aNewUrlReplacesTheOldOne() {
        auto player = makePlayer();
        player->setUrl(song(2));
        QVERIFY(waitForState(*player, MediaPlayer::State::Playing, 15000));
        QTest::qWait(300);
        expectHeard(*player, 5);
    }

    void throughAProxyTheRealHostNameArrives() {
        qputenv("http_proxy", (env("TUNVELO_TEST_SERVER_URL") + QLatin1Char('/')).toUtf8());
        auto player = makePlayer();
        player->setUrl(
            QUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/4.mp3")));
        const bool played = waitForState(*player, MediaPlayer::State::Playing, 15000);
        qunsetenv("http_proxy");
        QVERIFY2(played, qPrintable(player->statusText()));
        bool seen = false;
        for (const QJsonObject& r : serverRequests())
            seen |=
                r.value(QStringLiteral("target")).toString() ==
                    QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/4.mp3") &&
                r.value(QStringLiteral("host")).toString() == QStringLiteral("www.tunvelo.example");
        QVERIFY(seen);
    }

    // Songs go over connections opened before they are asked for: one
    // opened ahead (no request on it) serves the first song, a song stopped
    // midway (its connection closes) leaves a new one for the next, and so
    // does selecting a song. Through http_proxy too, where the connection to
    // the proxy is the one kept. The server logs each request's client port
    // and each connection it accepts: one port, one connection.
    void songsGoOverConnectionsOpenedBefore_data() {
        QTest::addColumn<bool>("proxied");
        QTest::addRow("direct") << false;
        QTest::addRow("through http_proxy") << true;
    }
    void songsGoOverConnectionsOpenedBefore() {
        QFETCH(bool, proxied);
        if (proxied)
            qputenv("http_proxy", (env("TUNVELO_TEST_SERVER_URL") + QLatin1Char('/')).toUtf8());
        const auto unsetProxy = qScopeGuard([] { qunsetenv("http_proxy"); });
        SongKeeperFixture songs;
        songs.network.setMetered(true); // nothing fetched ahead: each song streams
        auto player = makePlayer({}, songs.keeper);
        const double since = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        // The port of the last request after `since` whose target ends in `path`.
        const auto portOf = [since](const QString& path) {
            int port = 0;
            for (const QJsonObject& r : serverRequests())
                if (r.value(QStringLiteral("time")).toDouble() >= since &&
                    r.value(QStringLiteral("method")).toString() == QLatin1String("GET") &&
                    r.value(QStringLiteral("target")).toString().endsWith(path))
                    port = r.value(QStringLiteral("peer")).toInt();
            return port;
        };
        // The client ports of the connections the player opened since
        // `since` (the test's own, to ask the server, left out).
        const auto opened = [since] {
            const QUrl list(env("TUNVELO_TEST_SERVER_URL") +
                            QStringLiteral("/_control/connections"));
            const QJsonArray all = QJsonDocument::fromJson(serverBytes(list)).array();
            QSet<int> tests;
            for (const QJsonObject& r : serverRequests())
                if (r.value(QStringLiteral("target"))
                        .toString()
                        .contains(QLatin1String("/_control/")))
                    tests << r.value(QStringLiteral("peer")).toInt();
            QList<int> ports;
            for (const QJsonValue& c : all)
                if (c[QStringLiteral("time")].toDouble() >= since &&
                    !tests.contains(c[QStringLiteral("peer")].toInt()))
                    ports << c[QStringLiteral("peer")].toInt();
            return ports;
        };
        const auto songRequests = [since] {
            int n = 0;
            for (const QJsonObject& r : serverRequests())
                n += r.value(QStringLiteral("time")).toDouble() >= since &&
                     r.value(QStringLiteral("target")).toString().contains(QLatin1String(".mp3"));
            return n;
        };

        songs.keeper.connectAhead(song(1));
        QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 1, 10000);
        QCOMPARE(songRequests(), 0); // a connection, no request
        const int first = opened().last();
        // Songs long enough not to arrive whole before they are stopped.
        constexpr double kLong = 300;
        player->setUrl(song(1, {}, kLong));
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QCOMPARE(portOf(QStringLiteral("/live/1.mp3?seconds=300")), first);

        // The stop closes song 1's connection and opens a spare. Qt's pool may
        // now and then open two for one spare (the request that asked for it
        // is still queued when the aborted connection closes): what matters
        // is that the next song takes one of them and opens none of its own.
        player->stop();
        QTRY_VERIFY_WITH_TIMEOUT(opened().size() >= 2, 10000);
        QTest::qWait(300); // a second spare, if any, is there by now
        const QList<int> afterStop = opened().mid(1);
        player->setUrl(song(2, {}, kLong));
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QVERIFY2(afterStop.contains(portOf(QStringLiteral("/live/2.mp3?seconds=300"))),
                 "song 2 went over a connection of its own");
        QCOMPARE(opened().size(), afterStop.size() + 1);

        // Selected while song 2 has its connection: a spare is there for the
        // next song, opened now unless the stop left one idle.
        const int song2 = portOf(QStringLiteral("/live/2.mp3?seconds=300"));
        const auto spares = [&] {
            QList<int> idle = opened();
            idle.removeAll(first);
            idle.removeAll(song2);
            return idle;
        };
        player->prepare(song(3, {}, kLong));
        if (afterStop.size() == 1)
            QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 3, 10000);
        QTest::qWait(300);
        const QList<int> ready = spares();
        QVERIFY(!ready.isEmpty());
        player->prepare(song(4, {}, kLong)); // still fresh: no other
        player->setUrl(song(4, {}, kLong));
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QVERIFY2(ready.contains(portOf(QStringLiteral("/live/4.mp3?seconds=300"))),
                 "song 4 went over a connection of its own");
        QCOMPARE(opened().size(), ready.size() + 2);
        QCOMPARE(songRequests(), 3);
    }

    void aSongPlaysOnceThenFinishes() {
        auto player = makePlayer();
        const QUrl url = song(9, {}, 2);
        player->setUrl(url);
        QVERIFY(waitForState(*player, MediaPlayer::State::Playing, 15000));
        QVERIFY(waitForState(*player, MediaPlayer::State::Finished, 15000));
        QCOMPARE(player->statusText(), QStringLiteral("Finished"));
        QTest::qWait(500);
        QCOMPARE(player->state(), MediaPlayer::State::Finished);
        int fetched = 0;
        for (const QJsonObject& r : serverRequests())
            fetched += r.value(QStringLiteral("target"))
                           .toString()
                           .endsWith(QStringLiteral("/9.mp3?seconds=2"));
        QCOMPARE(fetched, 1);
    }

    void pauseResumeAndStopFromTheKeyboard() {
        auto player = makePlayer();
        player->activateWindow();
        player->setFocus();
        player->setUrl(song(10));
        QVERIFY(waitForState(*player, MediaPlayer::State::Playing, 15000));
        QTest::qWait(1000);
        QTest::keyClick(player.get(), Qt::Key_Space);
        QCOMPARE(player->state(), MediaPlayer::State::Paused);
        {
            Listener listener(2.5);
            const QJsonObject heard = listener.result();
            QVERIFY2(heard.contains(QStringLiteral("rms")), "nothing recorded");
            QVERIFY2(heard.value(QStringLiteral("rms")).toDouble() < 100.0,
                     "paused, yet sound was heard");
        }
        QTest::keyClick(player.get(), Qt::Key_Space);
        QVERIFY(waitForState(*player, MediaPlayer::State::Playing, 5000));
        {
            Listener listener(3.0);
            const QJsonObject heard = listener.result();
            QVERIFY2(heard.value(QStringLiteral("song")).toInt(-1) == 10,
                     QJsonDocument(heard).toJson(QJsonDocument::Compact).constData());
        }
        player->stop();
        QCOMPARE(player->state(), MediaPlayer::State::Stopped);
    }

    // A pause right as the sound starts, then a resume: the song goes on
    // within moments (a restart at worst), not after a silence as long as the
    // pause, and nothing is heard while paused.
    void aResumeRightAfterTheStartIsHeardAtOnce_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("pauseAfterMs");
        QTest::addColumn<int>("n"); // a song of its own, so no row hears another's
        QTest::addRow("fast server, pause as it starts") << QString() << 0 << 12;
        QTest::addRow("fast server, pause 80 ms in") << QString() << 80 << 13;
        QTest::addRow("paced server, pause as it starts") << QStringLiteral("paced") << 0 << 14;
    }
    void aResumeRightAfterTheStartIsHeardAtOnce() {
        QFETCH(QString, mode);
        QFETCH(int, pauseAfterMs);
        QFETCH(int, n);
        constexpr int kPausedMs = 3000;
        constexpr int kAfterResumeMs = 3000;
        auto player = makePlayer();
        Listener listener(10.0);
        QTest::qWait(1500); // the recorder's first block
        qint64 pausedAt = -1;
        QObject context;
        bool pauseAsked = false;
        connect(player.get(), &MediaPlayer::stateChanged, &context, [&](MediaPlayer::State state) {
            if (state != MediaPlayer::State::Playing || std::exchange(pauseAsked, true))
                return;
            QTimer::singleShot(pauseAfterMs, &context, [&] {
                pausedAt = monotonicMs();
                player->pause();
            });
        });
        player->setUrl(song(n, mode));
        QTRY_VERIFY_WITH_TIMEOUT(pausedAt >= 0, 15000);
        QCOMPARE(player->state(), MediaPlayer::State::Paused);
        QTest::qWait(kPausedMs);
        const qint64 resumedAt = monotonicMs();
        player->play();
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 5000),
                 qPrintable(player->statusText()));
        const QJsonObject heard = listener.result();
        const QByteArray shown = QJsonDocument(heard).toJson(QJsonDocument::Compact);
        const qint64 ended = qint64(heard.value(QStringLiteral("ended")).toDouble() * 1000);
        QVERIFY2(ended >= resumedAt + kAfterResumeMs - 500, shown.constData());

        // Silences as [start, end] in milliseconds of the monotonic clock.
        QList<std::pair<qint64, qint64>> silences;
        for (const QJsonValue& v : heard.value(QStringLiteral("silences")).toArray()) {
            const qint64 start = qint64(v.toArray().at(0).toDouble() * 1000);
            silences.append({start, start + v.toArray().at(1).toInteger()});
        }
        qint64 longestAfterResume = 0;
        for (const auto& [start, end] : silences)
            longestAfterResume =
                std::max(longestAfterResume,
                         std::min(end, resumedAt + kAfterResumeMs) - std::max(start, resumedAt));
        // Without the fix the silence lasts as long as the pause.
        QVERIFY2(longestAfterResume < 1500,
                 qPrintable(QStringLiteral("%1 ms of silence after the resume: %2")
                                .arg(longestAfterResume)
                                .arg(QString::fromUtf8(shown))));
        // While paused (past what the output already held, and the moment the
        // player takes to make sure it stopped): silence throughout.
        const qint64 quietFrom = pausedAt + 600, quietTo = resumedAt - 50;
        bool quiet = false;
        for (const auto& [start, end] : silences)
            quiet |= start <= quietFrom && end >= quietTo;
        QVERIFY2(
            quiet,
            qPrintable(QStringLiteral("sound while paused: %1").arg(QString::fromUtf8(shown))));
    }

    // Each new URL replaces a whole pipeline; the old ones must go with their
    // sockets and threads (a leaked one holds two sockets at least).
    void replacedStreamsLeaveNothingBehind() {
        auto player = makePlayer();
        auto openFiles = [] {
            return QDir(QStringLiteral("/proc/self/fd")).count();
        };
        auto threads = [] {
            return QDir(QStringLiteral("/proc/self/task")).count();
        };
        for (int n = 1; n <= 3; ++n) { // warm up: plugins, sound server
            player->setUrl(song(n));
            QVERIFY(waitForState(*player, MediaPlayer::State::Playing, 15000));
        }
        QTest::qWait(1000);
        const uint filesBefore = openFiles(), threadsBefore = threads();
        for (int i = 0; i < 20; ++i) {
            player->setUrl(song(1 + i % 6));
            QTest::qWait(150);
        }
        QVERIFY(waitForState(*player, MediaPlayer::State::Playing, 15000));
        QTest::qWait(1500); // the last teardowns finish in the background
        QVERIFY2(
            openFiles() <= filesBefore + 6,
            qPrintable(QStringLiteral("open files %1 -> %2").arg(filesBefore).arg(openFiles())));
        QVERIFY2(threads() <= threadsBefore + 6,
                 qPrintable(QStringLiteral("threads %1 -> %2").arg(threadsBefore).arg(threads())));
    }

    void theVolumeFollowsACubicCurve() {
        GstPlaybackEngine engine(noKeeping());
        engine.setVolume(0.5);
        engine.open(song(11));
        QVERIFY(qAbs(engine.pipelineVolume() - 0.125) < 1e-6);
        engine.setVolume(1.0);
        QVERIFY(qAbs(engine.pipelineVolume() - 1.0) < 1e-6);
        engine.setMuted(true);
        QCOMPARE(engine.pipelineVolume(), 0.0);
        engine.stop();
    }

    void destroyingThePlayerNeverHangs_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addRow("stalled") << song(1, QStringLiteral("stall"));
        QTest::addRow("trickling") << song(1, QStringLiteral("trickle"));
        QTest::addRow("resolving") << QUrl(QStringLiteral("http://slow-host.invalid/live/1.mp3"));
        QTest::addRow("playing") << song(1);
        // The connection goes silent, open, after the song's first bytes.
        QTest::addRow("gone silent")
            << song(1, QStringLiteral("cut-every"), 0, QStringLiteral("after=8000&how=silent"));
    }
    void destroyingThePlayerNeverHangs() {
        QFETCH(QUrl, url);
        for (int delayMs : {0, 50, 700}) {
            auto player = makePlayer();
            player->setUrl(url);
            QTest::qWait(delayMs);
            QElapsedTimer t;
            t.start();
            player.reset();
            // Only a hang takes this long, even on a loaded machine.
            QVERIFY2(t.elapsed() < 10000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
        }
    }
};

int main(int argc, char** argv) {
    return streamingTestMain<TestMediaPlayerStreaming>(argc, argv);
}
#include "tst_mediaplayer_streaming.moc"
