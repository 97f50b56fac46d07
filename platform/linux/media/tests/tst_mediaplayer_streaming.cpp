// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real player on real GStreamer against the local stream server, with the
// sound checked on a PulseAudio null sink. Runs inside
// `harness.py with-env --pulse --server`, which provides PULSE_SERVER,
// TUNVELO_TEST_SERVER_URL, TUNVELO_TEST_SERVER_LOG and TUNVELO_HARNESS; main()
// starts it there when those are missing.

#include "platform/linux/media/gstreamer/gstmediaplayerfactory.h"
#include "platform/linux/media/gstreamer/gstplaybackengine.h"
#include "platform/linux/media/tests/songkeeperfixture.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// Records the null sink in the background and tells which song was heard.
class Listener {
public:
    explicit Listener(double seconds) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {env("TUNVELO_HARNESS"), QStringLiteral("listen"),
                         QStringLiteral("--seconds"), QString::number(seconds)});
    }
    // The result of `harness.py listen`; waits for it without blocking events.
    QJsonObject result() {
        QElapsedTimer t;
        t.start();
        while (m_process.state() != QProcess::NotRunning && t.elapsed() < 30000)
            QTest::qWait(50);
        return QJsonDocument::fromJson(m_process.readAllStandardOutput()).object();
    }

private:
    QProcess m_process;
};

// Measures the longest stretch the GUI thread went without running its event loop.
class Heartbeat : public QObject {
public:
    Heartbeat() {
        m_clock.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this,
                         [this] { m_worst = std::max(m_worst, m_clock.restart()); });
        m_timer.start();
    }
    [[nodiscard]] qint64 worstMs() const { return std::max(m_worst, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};

QList<QJsonObject> serverRequests() {
    QFile log(env("TUNVELO_TEST_SERVER_LOG"));
    QList<QJsonObject> requests;
    if (!log.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            requests << QJsonDocument::fromJson(line).object();
    return requests;
}

// What the server answers for `url`, fetched directly (no player involved).
QByteArray serverBytes(const QUrl& url) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(10000))
        return {};
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return bytes;
}

// Sends GET /_control/<command> to the stream server.
void serverControl(const QString& command) {
    const QString base = env("TUNVELO_TEST_SERVER_URL");
    serverBytes(QUrl(base + QStringLiteral("/_control/") + command));
}

bool anyMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w))
            return true;
    return false;
}

// Milliseconds on CLOCK_MONOTONIC, the clock of `harness.py listen`'s times.
qint64 monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

class TestMediaPlayerStreaming : public QObject {
    Q_OBJECT

    std::unique_ptr<Heartbeat> m_heartbeat;

    static QUrl song(int n, const QString& mode = {}, double seconds = 0) {
        QString url = env("TUNVELO_TEST_SERVER_URL");
        if (!mode.isEmpty())
            url += QStringLiteral("/_mode/") + mode;
        url += QStringLiteral("/Softwares/Tunvelo/live/%1.mp3").arg(n);
        if (seconds > 0)
            url += QStringLiteral("?seconds=%1").arg(seconds);
        return QUrl(url);
    }

    // Nothing is kept for these tests: each play goes to the network.
    static SongKeeper& noKeeping() {
        static SongKeeperFixture songs;
        return songs.keeper;
    }

    static std::unique_ptr<MediaPlayer> makePlayer(const MediaPlayerSettings& settings = {},
                                                   SongKeeper& keeper = noKeeping()) {
        GstMediaPlayerFactory factory(keeper);
        std::unique_ptr<MediaPlayer> player(factory.create(settings, nullptr));
        player->resize(328, 201);
        player->show();
        return player;
    }

    static bool waitForState(MediaPlayer& player, MediaPlayer::State state, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (player.state() != state && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return player.state() == state;
    }

    // Plays song n on `player` and checks that its tone is what the sink hears.
    static void expectHeard(MediaPlayer& player, int n) {
        Listener listener(4.0);
        player.setUrl(song(n));
        QVERIFY2(waitForState(player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player.statusText()));
        const QJsonObject heard = listener.result();
        QVERIFY2(heard.value(QStringLiteral("song")).toInt(-1) == n,
                 QJsonDocument(heard).toJson(QJsonDocument::Compact).constData());
        QCOMPARE(player.statusText(), QStringLiteral("Playing"));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!env("TUNVELO_TEST_SERVER_URL").isEmpty() && !env("PULSE_SERVER").isEmpty(),
                 "run me inside `harness.py with-env --pulse --server`");
    }

    // Pipelines left to stop in the background by destroyed players finish
    // before the process ends, so that what they free is not taken for a leak.
    void cleanupTestCase() {
        const auto engineThreads = [] {
            int count = 0;
            for (const QString& task : QDir(QStringLiteral("/proc/self/task"))
                                           .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("tunvelo-gst"))
                    ++count;
            }
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(engineThreads(), 0, 15000);
    }

    void init() { m_heartbeat = std::make_unique<Heartbeat>(); }

    void cleanup() {
        QVERIFY2(
            m_heartbeat->worstMs() < 1000,
            qPrintable(QStringLiteral("GUI thread blocked for %1 ms").arg(m_heartbeat->worstMs())));
        QVERIFY(!anyMessageBox());
        m_heartbeat.reset();
    }

    void aSongPlaysAndItsToneIsHeard() {
        auto player = makePlayer();
        QSignalSpy titles(player.get(), &MediaPlayer::streamTitleChanged);
        expectHeard(*player, 3);
        QTRY_COMPARE(player->streamTitle(), QStringLiteral("Song 3"));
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

        player->stop();
        QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 2, 10000);
        const int afterStop = opened().last();
        player->setUrl(song(2, {}, kLong));
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QCOMPARE(portOf(QStringLiteral("/live/2.mp3?seconds=300")), afterStop);

        player->prepare(song(3, {}, kLong)); // selected while song 2 has its connection
        QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 3, 10000);
        const int selected = opened().last();
        player->prepare(song(4, {}, kLong)); // still fresh: no other
        player->setUrl(song(4, {}, kLong));
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QCOMPARE(portOf(QStringLiteral("/live/4.mp3?seconds=300")), selected);
        QCOMPARE(opened().size(), 3);
        QCOMPARE(songRequests(), 3);
    }

    void faultsSayWhatWentWrongAndTheNextUrlPlays_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("status");
        QTest::addRow("404") << song(1, QStringLiteral("404"))
                             << QStringLiteral("Song not found on the server");
        QTest::addRow("500") << song(1, QStringLiteral("500")) << QStringLiteral("Server error");
        QTest::addRow("html page")
            << song(1, QStringLiteral("html")) << QStringLiteral("Not an MP3 stream");
        QTest::addRow("html page declared MP3")
            << song(1, QStringLiteral("html-as-mp3")) << QStringLiteral("Not an MP3 stream");
        QTest::addRow("redirect loop") << song(1, QStringLiteral("redirect-loop"))
                                       << QStringLiteral("Server error: endless redirect");
        QTest::addRow("reset") << song(1, QStringLiteral("reset"))
                               << QStringLiteral("Connection lost");
        QTest::addRow("stall after headers")
            << song(1, QStringLiteral("stall")) << QStringLiteral("Server not responding");
        QTest::addRow("trickle") << song(1, QStringLiteral("trickle"))
                                 << QStringLiteral("Connection too slow");
    }
    void faultsSayWhatWentWrongAndTheNextUrlPlays() {
        QFETCH(QUrl, url);
        QFETCH(QString, status);
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Failed, 30000),
                 qPrintable(player->statusText()));
        QCOMPARE(player->statusText(), status);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), status);
        expectHeard(*player, 6);
    }

    // A server that cannot be reached is no fault of the song: it is tried
    // for as long as the listener stays with it, and the next URL plays.
    void aServerThatCannotBeReachedIsTriedWhileTheSongIsWanted_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addRow("refused") << QUrl(
            QStringLiteral("http://127.0.0.1:%1/live/1.mp3").arg(closedPort()));
        QTest::addRow("unknown host")
            << QUrl(QStringLiteral("http://no-such-host.invalid/live/1.mp3"));
    }
    void aServerThatCannotBeReachedIsTriedWhileTheSongIsWanted() {
        QFETCH(QUrl, url);
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        player->setUrl(url);
        QTRY_COMPARE_WITH_TIMEOUT(player->statusText(),
                                  QStringLiteral("Cannot reach the server, trying again…"), 10000);
        QTest::qWait(2000);
        QCOMPARE(player->state(), MediaPlayer::State::Connecting);
        QCOMPARE(player->statusText(), QStringLiteral("Cannot reach the server, trying again…"));
        QCOMPARE(failures.count(), 0);
        expectHeard(*player, 6);
        QCOMPARE(failures.count(), 0);
    }

    void aDroppedConnectionResumesWithARangeRequest() {
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        const QUrl url = song(7, QStringLiteral("cut"), 6);
        Listener listener(9.0);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        QCOMPARE(player->statusText(), QStringLiteral("Finished"));
        QCOMPARE(failures.count(), 0);
        bool ranged = false;
        for (const QJsonObject& r : serverRequests())
            ranged |=
                r.value(QStringLiteral("target"))
                    .toString()
                    .contains(QStringLiteral("/_mode/cut/")) &&
                r.value(QStringLiteral("range")).toString().startsWith(QStringLiteral("bytes="));
        QVERIFY(ranged);
        QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), 7);
    }

    // A server that sends every song from its first byte: the song is fetched
    // again from the top and goes on from where it broke off, without a failure.
    void aDroppedConnectionWithoutRangesGoesOnFromTheTop() {
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        const QUrl url = song(8, QStringLiteral("cut-once-norange"), 6);
        Listener listener(9.0);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        QCOMPARE(failures.count(), 0);
        int fetched = 0;
        for (const QJsonObject& r : serverRequests())
            fetched += r.value(QStringLiteral("target"))
                           .toString()
                           .contains(QStringLiteral("/_mode/cut-once-norange/"));
        QVERIFY2(fetched >= 2, qPrintable(QString::number(fetched)));
        const QJsonObject heard = listener.result();
        QCOMPARE(heard.value(QStringLiteral("song")).toInt(-1), 8);
        // Nothing heard twice: 6 s of song, so about 6 s of sound, never the
        // 8.4 s of a song whose first 40 % came twice.
        double silentMs = 0;
        for (const QJsonValue& silence : heard.value(QStringLiteral("silences")).toArray())
            silentMs += silence.toArray().at(1).toDouble();
        const double heardMs = (heard.value(QStringLiteral("ended")).toDouble() -
                                heard.value(QStringLiteral("began")).toDouble()) *
                                   1000 -
                               silentMs;
        QVERIFY2(heardMs < 7500, QJsonDocument(heard).toJson(QJsonDocument::Compact).constData());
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

    // A song heard to its end is kept whole, byte for byte as the server has
    // it, also when its download broke and was resumed by range; the next
    // play comes from disk, with no network at all.
    void aSongHeardWholePlaysAgainOffline_data() {
        QTest::addColumn<QString>("mode");
        QTest::addRow("fast server") << QString();
        QTest::addRow("cut, resumed by range") << QStringLiteral("cut");
        QTest::addRow("paced at the bit rate") << QStringLiteral("paced");
    }
    void aSongHeardWholePlaysAgainOffline() {
        QFETCH(QString, mode);
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        auto player = makePlayer({}, songs.keeper);
        const QUrl url = song(21, mode, 4);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        const std::optional<KeptSong> kept = songs.cache.lookup(url);
        QVERIFY(kept);
        QFile file(kept->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), serverBytes(song(21, QString(), 4)));

        songs.network.setOffline(true);
        const qsizetype requestsBefore = serverRequests().size();
        Listener listener(3.0);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 5000),
                 qPrintable(player->statusText()));
        QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), 21);
        QCOMPARE(serverRequests().size(), requestsBefore);
        QCOMPARE(player->url(), url); // the player's URL stays the stream's
    }

    // Offline, a song that is not kept fails at once, in plain words, and
    // asks nothing of the network.
    void offlineASongNotKeptNeedsTheNetwork() {
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        songs.network.setOffline(true);
        auto player = makePlayer({}, songs.keeper);
        const qsizetype requestsBefore = serverRequests().size();
        QSignalSpy failed(player.get(), &MediaPlayer::playbackFailed);
        player->setUrl(song(22));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 1000);
        QCOMPARE(player->statusText(), QStringLiteral("This song needs the network"));
        QCOMPARE(player->state(), MediaPlayer::State::Failed);
        QCOMPARE(serverRequests().size(), requestsBefore);
        QVERIFY(!player->playsOffline(song(22)));
    }

    // A kept song is revalidated as it starts: unchanged, nothing more is
    // fetched; changed on the server, the new version is fetched in the
    // background and plays the time after, not at once.
    void aKeptSongIsRevalidated() {
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        auto player = makePlayer({}, songs.keeper);
        const QUrl url = song(23, QString(), 3);
        player->setUrl(url);
        QVERIFY(waitForState(*player, MediaPlayer::State::Finished, 20000));
        const QByteArray firstEtag = songs.cache.lookup(url)->etag;
        QVERIFY(!firstEtag.isEmpty());

        const auto conditionalRequests = [&url] {
            int count = 0;
            for (const QJsonObject& r : serverRequests())
                if (r.value(QStringLiteral("target"))
                        .toString()
                        .endsWith(url.path() + QStringLiteral("?seconds=3")) &&
                    !r.value(QStringLiteral("validator")).toString().isEmpty())
                    ++count;
            return count;
        };
        player->setUrl(url);
        QTRY_COMPARE_WITH_TIMEOUT(conditionalRequests(), 1, 5000);
        QCOMPARE(songs.cache.lookup(url)->etag, firstEtag);

        serverControl(QStringLiteral("version?glob=*/23.mp3&song=24"));
        {
            Listener listener(2.0);
            player->setUrl(url);
            QVERIFY(waitForState(*player, MediaPlayer::State::Playing, 5000));
            QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), 23);
        }
        QTRY_VERIFY_WITH_TIMEOUT(songs.cache.lookup(url)->etag != firstEtag, 10000);
        QCOMPARE(songs.cache.lookup(url)->length, serverBytes(url).size());
        Listener listener(2.0);
        player->setUrl(url);
        QVERIFY(waitForState(*player, MediaPlayer::State::Playing, 5000));
        QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), 24);
        serverControl(QStringLiteral("reset"));
    }

    // A song that changes on the server while its connection is down goes
    // on from where it stood in its new version: every request after the
    // break is one range naming the version heard (If-Range), the old
    // version's bytes are never joined to the new one's, and what is kept,
    // if anything, is one version whole.
    void aSongChangedDuringABreakGoesOnInItsNewVersion() {
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        auto player = makePlayer({}, songs.keeper);
        const QUrl url = song(19, QStringLiteral("paced"), 12);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() >= 3000, 10000);
        QSignalSpy states(player.get(), &MediaPlayer::stateChanged);
        const double broke = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        serverControl(QStringLiteral("version?glob=*/19.mp3&song=20"));
        serverControl(QStringLiteral("drop"));
        // It leaves Playing (the song's bytes stopped) and comes back.
        QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 2 &&
                                     states.last().at(0).value<MediaPlayer::State>() ==
                                         MediaPlayer::State::Playing,
                                 15000);
        const qint64 goesOnAt = player->positionMs();
        QVERIFY2(goesOnAt >= 2500, qPrintable(QString::number(goesOnAt)));
        Listener listener(2.0);
        QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), 20);

        int after = 0;
        for (const QJsonObject& r : serverRequests()) {
            const QString target = r.value(QStringLiteral("target")).toString();
            if (r.value(QStringLiteral("time")).toDouble() < broke ||
                !target.contains(QLatin1String("/19.mp3")) ||
                target.contains(QLatin1String("/_control/")))
                continue;
            ++after;
            QVERIFY2(
                r.value(QStringLiteral("range")).toString().startsWith(QLatin1String("bytes=")),
                QJsonDocument(r).toJson().constData());
            QVERIFY2(!r.value(QStringLiteral("if_range")).toString().isEmpty(),
                     QJsonDocument(r).toJson().constData());
        }
        QVERIFY(after >= 1);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        if (const std::optional<KeptSong> kept = songs.cache.lookup(url)) {
            QFile file(kept->path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), serverBytes(song(19, QString(), 12)));
        }
        serverControl(QStringLiteral("reset"));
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
            QVERIFY2(t.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
        }
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("TUNVELO_TEST_SERVER_URL")) {
        QStringList arguments{QStringLiteral(TUNVELO_HARNESS_PATH), QStringLiteral("with-env"),
                              QStringLiteral("--pulse"), QStringLiteral("--server"),
                              QStringLiteral("--")};
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCoreApplication app(argc, argv);
        QProcess harness;
        harness.setProcessChannelMode(QProcess::ForwardedChannels);
        harness.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!harness.waitForFinished(-1) || harness.exitStatus() != QProcess::NormalExit)
            return 2;
        return harness.exitCode();
    }
    QApplication app(argc, argv);
    TestMediaPlayerStreaming test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mediaplayer_streaming.moc"
