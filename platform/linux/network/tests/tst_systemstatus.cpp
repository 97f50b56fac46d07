// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The network's state and the system's sleep as the program reads them:
// Qt's NetworkManager backend and the sleep watch on a private system bus
// (test_support/systembus.py) whose stand-ins change what they report.

#include "platform/linux/network/networkstatus.h"
#include "platform/linux/network/sleepwatch.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

class TestSystemStatus : public QObject {
    Q_OBJECT

    QProcess m_bus;

    // One command to the stand-ins; true once its signal is on the bus.
    bool tell(const QByteArray& command) {
        m_bus.write(command + '\n');
        if (!m_bus.waitForBytesWritten(5000))
            return false;
        while (!m_bus.canReadLine())
            if (!m_bus.waitForReadyRead(5000))
                return false;
        return m_bus.readLine().trimmed() == "ok";
    }

private Q_SLOTS:
    // Before any system bus connection is made: the program's only one.
    void initTestCase() {
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(TUNVELO_SYSTEMBUS_PATH), QStringLiteral("--run")});
        QVERIFY(m_bus.waitForStarted(5000));
        while (!m_bus.canReadLine())
            QVERIFY2(m_bus.waitForReadyRead(15000), "the private system bus did not start");
        const QByteArray ready = m_bus.readLine().trimmed();
        QVERIFY2(ready.startsWith("READY "), ready.constData());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ready.mid(6));
    }

    void cleanupTestCase() {
        m_bus.closeWriteChannel();
        if (!m_bus.waitForFinished(10000))
            m_bus.kill();
    }

    void networkManagerSaysOfflineAndMetered() {
        SystemNetworkStatus status;
        QVERIFY(status.hasBackend());
        QCOMPARE(status.isOffline(), false);
        QCOMPARE(status.isMetered(), false);
        QSignalSpy offline(&status, &NetworkStatus::offlineChanged);
        QSignalSpy metered(&status, &NetworkStatus::meteredChanged);

        QVERIFY(tell("offline 1"));
        QTRY_COMPARE_WITH_TIMEOUT(status.isOffline(), true, 5000);
        QCOMPARE(offline.count(), 1);
        QVERIFY(tell("offline 0"));
        QTRY_COMPARE_WITH_TIMEOUT(status.isOffline(), false, 5000);
        QCOMPARE(offline.count(), 2);

        QVERIFY(tell("metered 1"));
        QTRY_COMPARE_WITH_TIMEOUT(status.isMetered(), true, 5000);
        QVERIFY(tell("metered 0"));
        QTRY_COMPARE_WITH_TIMEOUT(status.isMetered(), false, 5000);
        QCOMPARE(metered.count(), 2);
        QCOMPARE(offline.count(), 2);
    }

    void logindAnnouncesSleepAndWaking() {
        SleepWatch watch(QDBusConnection::systemBus());
        QVERIFY(watch.isWatching());
        QSignalSpy sleeping(&watch, &SleepWatch::aboutToSleep);
        QSignalSpy woke(&watch, &SleepWatch::wokeUp);
        QVERIFY(tell("sleep 1"));
        QTRY_COMPARE_WITH_TIMEOUT(sleeping.count(), 1, 5000);
        QCOMPARE(woke.count(), 0);
        QVERIFY(tell("sleep 0"));
        QTRY_COMPARE_WITH_TIMEOUT(woke.count(), 1, 5000);
        QCOMPARE(sleeping.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSystemStatus)
#include "tst_systemstatus.moc"
