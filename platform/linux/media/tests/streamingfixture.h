// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests of the real player on real GStreamer share: the local stream
// server, the sound heard on a PulseAudio null sink, and a GUI thread that
// must never block. They run inside `harness.py with-env --pulse --server`,
// which provides PULSE_SERVER, TUNVELO_TEST_SERVER_URL,
// TUNVELO_TEST_SERVER_LOG and TUNVELO_HARNESS; streamingTestMain() starts
// the test there when those are missing.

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
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace streaming {

inline QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// Records the null sink in the background and tells which song was heard;
// with `steps`, where in a "steps" song (its "skips" and "marks").
class Listener {
public:
    explicit Listener(double seconds, bool steps = false) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{env("TUNVELO_HARNESS"), QStringLiteral("listen"),
                              QStringLiteral("--seconds"), QString::number(seconds)};
        if (steps)
            arguments << QStringLiteral("--steps");
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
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

inline QList<QJsonObject> serverRequests() {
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
inline QByteArray serverBytes(const QUrl& url) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(30000)) // a loaded machine is slow
        return {};
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return bytes;
}

// Sends GET /_control/<command> to the stream server.
inline void serverControl(const QString& command) {
    const QString base = env("TUNVELO_TEST_SERVER_URL");
    serverBytes(QUrl(base + QStringLiteral("/_control/") + command));
}

inline bool anyMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w))
            return true;
    return false;
}

// Milliseconds on CLOCK_MONOTONIC, the clock of `harness.py listen`'s times.
inline qint64 monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A port on 127.0.0.1 where nothing listens.
inline quint16 closedPort() {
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

} // namespace streaming

// The base of each test class: the player's helpers, and checks around every
// test (the GUI thread never blocked for a second, no message box left).
class StreamingTest : public QObject {
    Q_OBJECT

protected:
    // Song n in a mode of the server; `query` adds its own settings, e.g.
    // "tone=steps&after=20000" (streamserver.py).
    static QUrl song(int n, const QString& mode = {}, double seconds = 0,
                     const QString& query = {}) {
        QString url = streaming::env("TUNVELO_TEST_SERVER_URL");
        if (!mode.isEmpty())
            url += QStringLiteral("/_mode/") + mode;
        url += QStringLiteral("/Softwares/Tunvelo/live/%1.mp3").arg(n);
        QStringList settings;
        if (seconds > 0)
            settings << QStringLiteral("seconds=%1").arg(seconds);
        if (!query.isEmpty())
            settings << query;
        if (!settings.isEmpty())
            url += QLatin1Char('?') + settings.join(QLatin1Char('&'));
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
        streaming::Listener listener(4.0);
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
        QVERIFY2(!streaming::env("TUNVELO_TEST_SERVER_URL").isEmpty() &&
                     !streaming::env("PULSE_SERVER").isEmpty(),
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

    void init() { m_heartbeat = std::make_unique<streaming::Heartbeat>(); }

    void cleanup() {
        QVERIFY2(
            m_heartbeat->worstMs() < 1000,
            qPrintable(QStringLiteral("GUI thread blocked for %1 ms").arg(m_heartbeat->worstMs())));
        QVERIFY(!streaming::anyMessageBox());
        m_heartbeat.reset();
    }

private:
    std::unique_ptr<streaming::Heartbeat> m_heartbeat;
};

// main() of a test of the player: inside the harness, runs the test;
// outside it, runs itself again inside it.
template <typename Test> int streamingTestMain(int argc, char** argv) {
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
    Test test;
    return QTest::qExec(&test, argc, argv);
}
