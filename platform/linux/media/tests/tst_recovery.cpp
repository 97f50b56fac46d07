// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a song does after a setback: fails at once, tries again after the
// back-off, waits for the network, or holds until Play, from plain facts.

#include "platform/linux/media/gstreamer/recovery.h"

#include "platform/linux/media/gstreamer/feedfacts.h"

#include <QTest>

// Feeds tables of plain facts to the functions that decide how a song recovers and compares their
// answers with literal expectations, so no socket, player or event loop takes part. A _data method
// fills the rows, and the test of the same name fetches them by column name, so names and types
// must agree between the two. The full decision of recoveryFor comes first, then the pace of
// address lookups, then how a request's outcome and Qt's error codes become the facts such
// decisions rest on. Two tests step a simulated clock by the returned wait to bound what an outage
// costs. The metatype declarations let these enums travel through the test tables as variants.
Q_DECLARE_METATYPE(Setback)
Q_DECLARE_METATYPE(Recovery::Action)
Q_DECLARE_METATYPE(NetError)
Q_DECLARE_METATYPE(Reach)

class TestRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Values are streamed in column order and must have the column's exact type, which is why
    // awayMs is written with LL and waitMs without. The three neighbouring flags reached, paused
    // and offline are easy to swap, and a swapped row still compiles.
    void recovers_data() {
        QTest::addColumn<Setback>("setback");
        QTest::addColumn<bool>("transient");
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("offline");
        // Counts from 1: the first attempt after a cut goes out with no wait, the second waits 250
        // ms.
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<Recovery::Action>("action");
        // Stays 0 for Fail, HoldUntilResumed and WaitForNetwork, which end on no timer.
        QTest::addColumn<int>("waitMs");
        using A = Recovery::Action;
        const Setback fault = Setback::Fault, noData = Setback::NoData, noSound = Setback::NoSound;
        // A qint64, so that 10 * minute matches the awayMs column.
        const qint64 minute = 60'000;

        // Faults no wait can mend, and first connections the server answered, fail at once.
        QTest::addRow("404 mid-song")
            << fault << false << true << true << false << false << 1 << 0LL << A::Fail << 0;
        QTest::addRow("404 on the first connection")
            << fault << false << false << true << false << false << 1 << 0LL << A::Fail << 0;
        // Transient, yet it fails: the server answered and no song is under way. With the server
        // not reached, the same facts give ProbeEvery.
        QTest::addRow("reset on the first connection")
            << fault << true << false << true << false << false << 1 << 0LL << A::Fail << 0;
        QTest::addRow("no sound from a first connection that was answered")
            << noSound << false << false << true << false << false << 1 << 0LL << A::Fail << 0;
        // Being paused does not turn this failure into a hold; that takes a song under way, as in
        // the row "paused".
        QTest::addRow("a paused first connection that fails still fails")
            << fault << true << false << true << true << false << 1 << 0LL << A::Fail << 0;
        // A song under way goes on: at once, then after a growing wait while
        // its server answers but fails.
        QTest::addRow("cut mid-song")
            << fault << true << true << true << false << false << 1 << 0LL << A::RetryAfter << 0;
        // The transient flag is false here and the song still retries, while a Fault with the same
        // flags fails: the flag weighs on faults, not on missing data.
        QTest::addRow("no data") << noData << false << true << true << false << false << 1 << 0LL
                                 << A::RetryAfter << 0;
        // The back-off doubles from the second attempt: 250, 500, 1000 ms for attempts 2, 3 and 4,
        // up to 2000.
        QTest::addRow("a reconnect with no sound") << noSound << false << true << true << false
                                                   << false << 3 << 0LL << A::RetryAfter << 500;
        QTest::addRow("second try")
            << fault << true << true << true << false << false << 2 << 0LL << A::RetryAfter << 250;
        QTest::addRow("fourth try")
            << fault << true << true << true << false << false << 4 << 0LL << A::RetryAfter << 1000;
        // Plain doubling would reach 250 times 2 to the 38th here, far more than an int holds, so
        // a high attempt number must still come out as the cap.
        QTest::addRow("capped") << fault << true << true << true << false << false << 40 << 0LL
                                << A::RetryAfter << 2000;
        // A server that is away (refused, unresolvable, silent) is watched
        // with connection attempts, more often in an outage's first 30 s;
        // a song not yet heard is watched for as well.
        QTest::addRow("refused mid-song")
            << fault << true << true << false << false << false << 2 << 0LL << A::ProbeEvery << 250;
        // Attempt 60 waits as long as attempt 2 did: while the server is away, the time away sets
        // the pace, not the attempt count.
        QTest::addRow("refused after 29 s") << fault << true << true << false << false << false
                                            << 60 << 29'000LL << A::ProbeEvery << 250;
        // The boundary belongs to the slower step: at exactly 30'000 ms the wait is already 500.
        QTest::addRow("refused after 30 s") << fault << true << true << false << false << false
                                            << 61 << 30'000LL << A::ProbeEvery << 500;
        QTest::addRow("refused after 10 min") << fault << true << true << false << false << false
                                              << 99 << 10 * minute << A::ProbeEvery << 500;
        QTest::addRow("refused on the first connection")
            << fault << true << false << false << false << false << 1 << 0LL << A::ProbeEvery
            << 250;
        // Differs from the answered first connection with no sound in being unreached, which turns
        // Fail into watching; the 10 s already away are still inside the quick 250 ms step.
        QTest::addRow("no answer at all to a first connection")
            << noSound << false << false << false << false << false << 1 << 10'000LL
            << A::ProbeEvery << 250;
        // A fault that is not transient fails even though the server is away, so this check
        // outranks the probing.
        QTest::addRow("refused, and no MP3 would come anyway")
            << fault << false << false << false << false << false << 1 << 0LL << A::Fail << 0;
        // Paused, nothing is tried until Play; offline, nothing until the network.
        QTest::addRow("paused") << fault << true << true << true << true << false << 1 << 0LL
                                << A::HoldUntilResumed << 0;
        // Both conditions hold, and the pause wins: the network's return alone must not start a
        // try.
        QTest::addRow("paused and offline") << noData << false << true << true << true << true << 1
                                            << 0LL << A::HoldUntilResumed << 0;
        // Attempt 5 would otherwise back off; offline, the count is ignored and no wait is given.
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
        // Filled by position, in an order unlike the table's: paused and offline come before
        // reached. The neighbours are bools, so a field moved in the struct would compile and
        // quietly test other facts.
        const Recovery next =
            recoveryFor({setback, transient, underWay, paused, offline, reached, attempt, awayMs});
        QCOMPARE(int(next.action), int(action));
        QCOMPARE(next.waitMs, waitMs);
    }

    // A name with no address is watched at a resolver's pace, whatever the
    // other facts; a refused server at the probe's.
    void aNameWithNoAddressIsLookedUpSeldom_data() {
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<int>("waitMs");
        QTest::addRow("at once, a song not heard yet") << false << 0LL << 5'000;
        // The last millisecond of the 5 s step; the next row, one millisecond later, already gets
        // 15 s.
        QTest::addRow("mid-song, 59 s") << true << 59'999LL << 5'000;
        QTest::addRow("after a minute") << true << 60'000LL << 15'000;
        QTest::addRow("after 5 min") << true << 300'000LL << 30'000;
        QTest::addRow("after a day") << false << 86'400'000LL << 30'000;
    }
    void aNameWithNoAddressIsLookedUpSeldom() {
        QFETCH(bool, underWay);
        QFETCH(qint64, awayMs);
        QFETCH(int, waitMs);
        // Facts not named here, such as paused and offline, keep their defaults.
        SetbackFacts facts{.setback = Setback::Fault,
                           .transient = true,
                           .songUnderWay = underWay,
                           .serverReached = false,
                           .awayMs = awayMs,
                           .nameUnknown = true};
        QCOMPARE(recoveryFor(facts), (Recovery{Recovery::Action::ProbeEvery, waitMs}));
        // The same outage with the name known must fall back to the probe's pace: after a minute,
        // 15'000 ms becomes 500.
        facts.nameUnknown = false;
        QCOMPARE(recoveryFor(facts).waitMs, probeEveryMs(awayMs));
    }

    // Lookups an hour costs a resolver: bounded, and never more than one
    // every 5 s.
    void anHourOfANameWithNoAddress() {
        int lookups = 0;
        // The clock advances by the returned wait, so a wait of 0 would loop forever; the check in
        // the body leaves the test before that step is taken.
        for (qint64 at = 0; at < 60 * 60'000; at += lookupEveryMs(at)) {
            QVERIFY(lookupEveryMs(at) >= 5'000);
            ++lookups;
        }
        // The bound by step: 12 lookups in the first minute at 5 s, 16 up to the fifth minute at
        // 15 s, and 110 in the remaining 55 minutes at 30 s, 138 in total.
        QVERIFY2(lookups <= 12 + 16 + 110, qPrintable(QString::number(lookups)));
    }

    // What a failed request says of the server, from plain data: behind a
    // proxy, its gateway errors are the server away.
    void reachOfARequest_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<NetError>("error");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("viaProxy");
        QTest::addColumn<Reach>("reach");
        QTest::addColumn<bool>("retryInPlace");
        QTest::addRow("cut mid-answer")
            << 206 << NetError::Closed << true << false << Reach::Reached << true;
        // Status 0 means no answer arrived, but the request was sent, so the server counts as
        // reached.
        QTest::addRow("cut before an answer")
            << 0 << NetError::Closed << true << false << Reach::Reached << true;
        QTest::addRow("cut through the proxy")
            << 206 << NetError::Closed << true << true << Reach::Reached << true;
        QTest::addRow("timed out reading")
            << 200 << NetError::TimedOut << true << false << Reach::Reached << true;
        QTest::addRow("refused") << 0 << NetError::Refused << false << false << Reach::Away
                                 << false;
        QTest::addRow("the proxy refused")
            << 0 << NetError::Refused << false << true << Reach::Away << false;
        // The same error as the read timeout above; with nothing sent, it means the server is
        // away.
        QTest::addRow("never connected")
            << 0 << NetError::TimedOut << false << false << Reach::Away << false;
        QTest::addRow("no address")
            << 0 << NetError::NameUnknown << false << false << Reach::NameUnknown << false;
        QTest::addRow("the proxy has no address")
            << 0 << NetError::NameUnknown << false << true << Reach::NameUnknown << false;
        QTest::addRow("the proxy's 502")
            << 502 << NetError::None << true << true << Reach::BehindProxy << false;
        // The error differs from the 502 and 504 rows and the result does not: the status decides.
        QTest::addRow("the proxy's 503")
            << 503 << NetError::Other << true << true << Reach::BehindProxy << false;
        QTest::addRow("the proxy's 504")
            << 504 << NetError::None << true << true << Reach::BehindProxy << false;
        // Not a gateway error, so it counts as the server's own answer even through the proxy.
        QTest::addRow("the proxy's 500")
            << 500 << NetError::None << true << true << Reach::Reached << false;
        QTest::addRow("the server's own 502")
            << 502 << NetError::None << true << false << Reach::Reached << false;
        QTest::addRow("404 through the proxy")
            << 404 << NetError::None << true << true << Reach::Reached << false;
        // Has the facts of "cut mid-answer" but for the error; a cancelled request must not be
        // retried.
        QTest::addRow("ended by the program")
            << 206 << NetError::Canceled << true << false << Reach::Reached << false;
    }
    void reachOfARequest() {
        QFETCH(int, status);
        QFETCH(NetError, error);
        QFETCH(bool, sent);
        QFETCH(bool, viaProxy);
        QFETCH(Reach, reach);
        QFETCH(bool, retryInPlace);
        const RequestOutcome outcome{status, error, sent, viaProxy};
        QCOMPARE(reachOf(outcome), reach);
        // The leading colons reach the function, which the fetched variable of the same name
        // hides.
        QCOMPARE(::retryInPlace(outcome, 0), retryInPlace);
        // The last count that still allows a retry in place; one more and the answer is no, even
        // for outcomes that qualify.
        QCOMPARE(::retryInPlace(outcome, kRetriesInPlace - 1), retryInPlace);
        QVERIFY(!::retryInPlace(outcome, kRetriesInPlace)); // then the engine's rules
    }

    // Qt's errors, the proxy's variants read as the server's own.
    void qtErrorsAsData_data() {
        QTest::addColumn<QNetworkReply::NetworkError>("qt");
        QTest::addColumn<NetError>("kind");
        using E = QNetworkReply;
        QTest::addRow("none") << E::NoError << NetError::None;
        QTest::addRow("refused") << E::ConnectionRefusedError << NetError::Refused;
        QTest::addRow("proxy refused") << E::ProxyConnectionRefusedError << NetError::Refused;
        QTest::addRow("no host") << E::HostNotFoundError << NetError::NameUnknown;
        QTest::addRow("no proxy host") << E::ProxyNotFoundError << NetError::NameUnknown;
        QTest::addRow("closed") << E::RemoteHostClosedError << NetError::Closed;
        QTest::addRow("proxy closed") << E::ProxyConnectionClosedError << NetError::Closed;
        QTest::addRow("timeout") << E::TimeoutError << NetError::TimedOut;
        QTest::addRow("proxy timeout") << E::ProxyTimeoutError << NetError::TimedOut;
        QTest::addRow("canceled") << E::OperationCanceledError << NetError::Canceled;
        QTest::addRow("404") << E::ContentNotFoundError << NetError::Other;
    }
    void qtErrorsAsData() {
        QFETCH(QNetworkReply::NetworkError, qt);
        QFETCH(NetError, kind);
        QCOMPARE(feedfacts::netErrorOf(qt), kind);
    }

    // What a 10-minute outage costs while the server is away: connection
    // attempts only, bounded by the probe steps.
    void aTenMinuteOutageCostsBoundedAttempts() {
        int attempts = 0;
        for (qint64 at = 0; at < 10 * 60'000; at += probeEveryMs(at))
            ++attempts;
        // One attempt a second would make exactly 600, so the count must lie above that.
        QVERIFY2(attempts > 600, "tried too seldom to hear the return within a second");
        // The steps give 120 attempts in the first 30 s at 250 ms and 1140 in the other 570 s at
        // 500 ms, 1260 in total, which leaves a little room.
        QVERIFY2(attempts <= 1300, qPrintable(QString::number(attempts)));
        for (qint64 at = 0; at < 60 * 60'000; at += 1000)
            QVERIFY(probeEveryMs(at) <= 500); // the return is heard within a second
    }
};

// Runs without an application object, so a test added here cannot count on an event loop or
// timers.
QTEST_APPLESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
