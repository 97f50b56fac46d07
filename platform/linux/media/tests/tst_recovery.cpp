// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a song does after a setback: fails at once, tries again after the
// back-off, waits for the network, or holds until Play, from plain facts.

#include "platform/linux/media/gstreamer/recovery.h"

#include <QTest>

Q_DECLARE_METATYPE(Setback)
Q_DECLARE_METATYPE(Recovery::Action)

class TestRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recovers_data() {
        QTest::addColumn<Setback>("setback");
        QTest::addColumn<bool>("transient");
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<Recovery::Action>("action");
        QTest::addColumn<int>("waitMs");
        using A = Recovery::Action;
        const Setback fault = Setback::Fault, noData = Setback::NoData, noSound = Setback::NoSound;

        // Faults no wait can mend, and first connections, fail at once.
        QTest::addRow("404 mid-song")
            << fault << false << true << false << false << 1 << A::Fail << 0;
        QTest::addRow("refused on the first connection")
            << fault << true << false << false << false << 1 << A::Fail << 0;
        QTest::addRow("no sound from a first connection")
            << noSound << false << false << false << false << 1 << A::Fail << 0;
        QTest::addRow("a paused first connection that fails still fails")
            << fault << true << false << true << false << 1 << A::Fail << 0;
        // A song under way goes on: at once, then after a growing wait.
        QTest::addRow("cut mid-song")
            << fault << true << true << false << false << 1 << A::RetryAfter << 0;
        QTest::addRow("no data") << noData << false << true << false << false << 1 << A::RetryAfter
                                 << 0;
        QTest::addRow("a reconnect with no sound")
            << noSound << false << true << false << false << 3 << A::RetryAfter << 500;
        QTest::addRow("second try")
            << fault << true << true << false << false << 2 << A::RetryAfter << 250;
        QTest::addRow("fourth try")
            << fault << true << true << false << false << 4 << A::RetryAfter << 1000;
        QTest::addRow("capped") << fault << true << true << false << false << 40 << A::RetryAfter
                                << 2000;
        // Paused, nothing is tried until Play; offline, nothing until the network.
        QTest::addRow("paused") << fault << true << true << true << false << 1
                                << A::HoldUntilResumed << 0;
        QTest::addRow("paused and offline")
            << noData << false << true << true << true << 1 << A::HoldUntilResumed << 0;
        QTest::addRow("offline") << fault << true << true << false << true << 5 << A::WaitForNetwork
                                 << 0;
    }

    void recovers() {
        QFETCH(Setback, setback);
        QFETCH(bool, transient);
        QFETCH(bool, underWay);
        QFETCH(bool, paused);
        QFETCH(bool, offline);
        QFETCH(int, attempt);
        QFETCH(Recovery::Action, action);
        QFETCH(int, waitMs);
        const Recovery next = recoveryFor({setback, transient, underWay, paused, offline, attempt});
        QCOMPARE(int(next.action), int(action));
        QCOMPARE(next.waitMs, waitMs);
    }
};

QTEST_APPLESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
