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
        QTest::addColumn<bool>("reached");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<Recovery::Action>("action");
        QTest::addColumn<int>("waitMs");
        using A = Recovery::Action;
        const Setback fault = Setback::Fault, noData = Setback::NoData, noSound = Setback::NoSound;
        const qint64 minute = 60'000;

        // Faults no wait can mend, and first connections the server answered, fail at once.
        QTest::addRow("404 mid-song")
            << fault << false << true << true << false << false << 1 << 0LL << A::Fail << 0;
        QTest::addRow("404 on the first connection")
            << fault << false << false << true << false << false << 1 << 0LL << A::Fail << 0;
        QTest::addRow("reset on the first connection")
            << fault << true << false << true << false << false << 1 << 0LL << A::Fail << 0;
        QTest::addRow("no sound from a first connection that was answered")
            << noSound << false << false << true << false << false << 1 << 0LL << A::Fail << 0;
        QTest::addRow("a paused first connection that fails still fails")
            << fault << true << false << true << true << false << 1 << 0LL << A::Fail << 0;
        // A song under way goes on: at once, then after a growing wait while
        // its server answers but fails.
        QTest::addRow("cut mid-song")
            << fault << true << true << true << false << false << 1 << 0LL << A::RetryAfter << 0;
        QTest::addRow("no data") << noData << false << true << true << false << false << 1 << 0LL
                                 << A::RetryAfter << 0;
        QTest::addRow("a reconnect with no sound") << noSound << false << true << true << false
                                                   << false << 3 << 0LL << A::RetryAfter << 500;
        QTest::addRow("second try")
            << fault << true << true << true << false << false << 2 << 0LL << A::RetryAfter << 250;
        QTest::addRow("fourth try")
            << fault << true << true << true << false << false << 4 << 0LL << A::RetryAfter << 1000;
        QTest::addRow("capped") << fault << true << true << true << false << false << 40 << 0LL
                                << A::RetryAfter << 2000;
        // A server that is away (refused, unresolvable, silent) is watched
        // with connection attempts, more often in an outage's first 30 s;
        // a song not yet heard is watched for as well.
        QTest::addRow("refused mid-song")
            << fault << true << true << false << false << false << 2 << 0LL << A::ProbeEvery << 250;
        QTest::addRow("refused after 29 s") << fault << true << true << false << false << false
                                            << 60 << 29'000LL << A::ProbeEvery << 250;
        QTest::addRow("refused after 30 s") << fault << true << true << false << false << false
                                            << 61 << 30'000LL << A::ProbeEvery << 500;
        QTest::addRow("refused after 10 min") << fault << true << true << false << false << false
                                              << 99 << 10 * minute << A::ProbeEvery << 500;
        QTest::addRow("refused on the first connection")
            << fault << true << false << false << false << false << 1 << 0LL << A::ProbeEvery
            << 250;
        QTest::addRow("no answer at all to a first connection")
            << noSound << false << false << false << false << false << 1 << 10'000LL
            << A::ProbeEvery << 250;
        QTest::addRow("refused, and no MP3 would come anyway")
            << fault << false << false << false << false << false << 1 << 0LL << A::Fail << 0;
        // Paused, nothing is tried until Play; offline, nothing until the network.
        QTest::addRow("paused") << fault << true << true << true << true << false << 1 << 0LL
                                << A::HoldUntilResumed << 0;
        QTest::addRow("paused and offline") << noData << false << true << true << true << true << 1
                                            << 0LL << A::HoldUntilResumed << 0;
        QTest::addRow("offline") << fault << true << true << true << false << true << 5 << 0LL
                                 << A::WaitForNetwork << 0;
        QTest::addRow("offline, a first connection unanswered")
            << fault << true << false << false << false << true << 1 << 0LL << A::WaitForNetwork
            << 0;
    }

    void recovers() {
        QFETCH(Setback, setback);
        QFETCH(bool, transient);
        QFETCH(bool, underWay);
        QFETCH(bool, reached);
        QFETCH(bool, paused);
        QFETCH(bool, offline);
        QFETCH(int, attempt);
        QFETCH(qint64, awayMs);
        QFETCH(Recovery::Action, action);
        QFETCH(int, waitMs);
        const Recovery next =
            recoveryFor({setback, transient, underWay, paused, offline, reached, attempt, awayMs});
        QCOMPARE(int(next.action), int(action));
        QCOMPARE(next.waitMs, waitMs);
    }

    // What a 10-minute outage costs while the server is away: connection
    // attempts only, bounded by the probe steps.
    void aTenMinuteOutageCostsBoundedAttempts() {
        int attempts = 0;
        for (qint64 at = 0; at < 10 * 60'000; at += probeEveryMs(at))
            ++attempts;
        QVERIFY2(attempts > 600, "tried too seldom to hear the return within a second");
        QVERIFY2(attempts <= 1300, qPrintable(QString::number(attempts)));
        for (qint64 at = 0; at < 60 * 60'000; at += 1000)
            QVERIFY(probeEveryMs(at) <= 500); // the return is heard within a second
    }
};

QTEST_APPLESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
