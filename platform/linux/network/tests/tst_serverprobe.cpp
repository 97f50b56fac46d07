// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Watching for an away server's return: where the attempts go, that they
// send nothing, and that the return is noticed.

#include "platform/linux/network/serverprobe.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// A port nothing listens on (for the moment).
quint16 freePort() {
    // Port 0 lets the system pick a free port. The server closes when it goes out of scope, which
    // leaves that port refusing connections.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// Checks the choice of endpoint from a table of proxy settings, then runs real probes against the
// loopback address. Those tests first let attempts be refused on a port without a listener, and
// then open a server on that same port to see whether the probe connects.
class TestServerProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goesWhereTheRequestsGo_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<QString>("url");
        // This column and the next hold the expected endpoint; the three before them are the
        // input.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addRow("no proxy") << ""
                                  << ""
                                  << "http://songs.example.net/live/1.mp3"
                                  << "songs.example.net" << 80;
        QTest::addRow("its own port") << ""
                                      << ""
                                      << "http://songs.example.net:8080/live/1.mp3"
                                      << "songs.example.net" << 8080;
        QTest::addRow("tls") << ""
                             << ""
                             << "https://songs.example.net/live/1.mp3"
                             << "songs.example.net" << 443;
        QTest::addRow("through the proxy") << "http://127.0.0.1:3128/"
                                           << ""
                                           << "http://songs.example.net/live/1.mp3"
                                           << "127.0.0.1" << 3128;
        // no_proxy lists the URL's host, so the proxy that is set must be ignored and port 80 of
        // the server itself expected.
        QTest::addRow("the proxy skipped for this host") << "http://127.0.0.1:3128/"
                                                         << "example.org,songs.example.net"
                                                         << "http://songs.example.net/live/1.mp3"
                                                         << "songs.example.net" << 80;
    }
    void goesWhereTheRequestsGo() {
        QFETCH(QString, proxy);
        QFETCH(QString, noProxy);
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        qputenv("http_proxy", proxy.toUtf8());
        qputenv("no_proxy", noProxy.toUtf8());
        const ServerProbe::Endpoint to = ServerProbe::endpointFor(QUrl(url));
        const bool proxied = ServerProbe::throughProxy(QUrl(url));
        // Unset before the comparisons, because a failing QCOMPARE returns at once and would leave
        // the variables to later tests.
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");
        QCOMPARE(to.host, host);
        QCOMPARE(int(to.port), port);
        // A proxy is expected when one is set and no_proxy does not name the host. In the last row
        // it does, so false is expected.
        QCOMPARE(proxied, proxy.isEmpty() ? false : !noProxy.contains(QUrl(url).host()));
    }

    // Refused attempts go on at the pace asked for; the server's return is
    // noticed with one connection that carries nothing and is closed.
    void noticesTheReturnWithoutARequest() {
        const quint16 port = freePort();
        ServerProbe probe;
        QSignalSpy back(&probe, &ServerProbe::back);
        int asked = 0;
        probe.watch(
            QUrl(QStringLiteral("http://127.0.0.1:%1/live/1.mp3").arg(port)),
            [&asked] {
                // Counts how often the probe asks for its pace, for the comparison at the end.
                ++asked;
                return 50;
            },
            2000);
        // At 50 ms apart, five attempts take about a quarter of a second; the 10 seconds are only
        // an upper limit for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(probe.attempts() >= 5, 10000);
        // Refused attempts must neither report a return nor end the watch.
        QVERIFY(back.isEmpty());
        QVERIFY(probe.isWatching());

        QTcpServer server;
        // The probe is still running, so one of its next attempts finds this listener.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QVERIFY(back.wait(10000));
        QVERIFY(!probe.isWatching());
        // The event loop ran while waiting for back(), so the server may have taken the connection
        // already; the second check covers that order.
        QVERIFY(server.waitForNewConnection(5000) || server.hasPendingConnections());
        QTcpSocket* accepted = server.nextPendingConnection();
        QVERIFY(accepted != nullptr);
        // Closed by the probe without a byte sent.
        QVERIFY(accepted->state() == QAbstractSocket::UnconnectedState ||
                accepted->waitForDisconnected(5000));
        QCOMPARE(accepted->bytesAvailable(), 0);

        // Nothing more once it said so.
        const int attempts = probe.attempts();
        // Six periods of 50 ms, long enough for a further attempt to show.
        QTest::qWait(300);
        QCOMPARE(probe.attempts(), attempts);
        // watch() asks once before the first attempt, and each failed attempt asks once more. Five
        // refusals and a success on the sixth attempt make 1 + 5 = 6 questions for 6 attempts.
        QVERIFY(asked >= attempts);
    }

    void stopEndsTheWatch() {
        const quint16 port = freePort();
        ServerProbe probe;
        QSignalSpy back(&probe, &ServerProbe::back);
        probe.watch(
            QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), [] { return 20; }, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(probe.attempts() >= 2, 10000);
        probe.stop();
        // stop() keeps the count, so it can serve as the mark to compare with.
        const int attempts = probe.attempts();
        QTcpServer server;
        // Opened only after stop(), so a pending connection would have to come from a probe that
        // went on.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        // Fifteen periods of 20 ms: a timer left running would have fired by then.
        QTest::qWait(300);
        QCOMPARE(probe.attempts(), attempts);
        QVERIFY(back.isEmpty());
        QVERIFY(!server.hasPendingConnections());
    }
};

// Needs no display, but still provides the event loop on which the probe's timers, lookups and
// socket notifier depend.
QTEST_GUILESS_MAIN(TestServerProbe)
#include "tst_serverprobe.moc"
