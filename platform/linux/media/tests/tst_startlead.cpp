// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// When a stream's output may start: once the audio held covers the longest
// stretch without arrivals seen on its connection, with a margin. A fast
// server and a start fetched ahead start at once; a server that sends a
// second's worth at a time waits for a second in hand; a stall asks no more
// than kStartLeadMostMs.

#include "platform/linux/media/gstreamer/startlead.h"

#include <QList>
#include <QTest>

#include <span>

namespace {

constexpr int k128 = 128000;
constexpr int k320 = 320000;
constexpr int k32 = 32000;

// The bytes of `ms` of audio at `bitrate`.
qint64 audio(qint64 ms, int bitrate) {
    return ms * bitrate / 8000;
}

// Arrivals every `everyMs` from `fromMs` to `toMs`.
QList<qint64> steady(qint64 fromMs, qint64 toMs, qint64 everyMs) {
    QList<qint64> at;
    for (qint64 t = fromMs; t <= toMs; t += everyMs)
        at << t;
    return at;
}

} // namespace

class TestStartLead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lead_data() {
        QTest::addColumn<QList<qint64>>("arrivals");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("audioBytes");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<qint64>("leadMs");
        QTest::addColumn<bool>("starts");
        using L = QList<qint64>;

        QTest::addRow("nothing yet") << L{} << 300LL << 0LL << k128 << false << 250LL << false;
        QTest::addRow("a fast server: half a megabyte at the first look")
            << L{40} << 60LL << 512LL * 1024 << k128 << false << 270LL << true;
        QTest::addRow("a fast server, prerolled late: its bytes stopped, the appsrc full")
            << L{40, 60} << 900LL << 512LL * 1024 << k320 << false << 1090LL << true;
        QTest::addRow("a start fetched ahead, the rest not asked for yet")
            << L{} << 300LL << 64LL * 1024 << k320 << false << 250LL << true;
        QTest::addRow("at the bit rate in 20 ms slices, 300 ms held")
            << steady(300, 600, 20) << 600LL << audio(300, k128) << k128 << false << 270LL << true;
        QTest::addRow("at the bit rate in 20 ms slices, 200 ms held")
            << steady(300, 500, 20) << 500LL << audio(200, k128) << k128 << false << 270LL << false;
        QTest::addRow("a busy machine: 20 ms slices but one gap of 400 ms, 500 ms held")
            << (steady(300, 500, 20) << 900 << 920) << 920LL << audio(500, k128) << k128 << false
            << 650LL << false;
        QTest::addRow("a second's worth at once, 1.25 s held")
            << L{300, 320} << 340LL << audio(1250, k128) << k128 << false << 270LL << true;
        QTest::addRow("the first 250 ms of a burst, then nothing for 900 ms")
            << L{300} << 1200LL << audio(250, k32) << k32 << false << 1150LL << false;
        QTest::addRow("after a gap of a second, 2.5 s held")
            << L{300, 320, 1320} << 1340LL << audio(2500, k320) << k320 << false << 1250LL << true;
        QTest::addRow("after a gap of a second, 1.2 s held")
            << L{300, 1300} << 1300LL << audio(1200, k128) << k128 << false << 1250LL << false;
        QTest::addRow("a stall of 5 s asks 3 s at most, and 3 s are there")
            << L{300} << 5300LL << audio(3000, k128) << k128 << false << 3000LL << true;
        QTest::addRow("a stall of 5 s, 2.9 s held")
            << L{300} << 5300LL << audio(2900, k128) << k128 << false << 3000LL << false;
        QTest::addRow("a song shorter than the lead, whole")
            << L{300} << 320LL << 1000LL << k128 << true << 270LL << true;
    }
    void lead() {
        QFETCH(QList<qint64>, arrivals);
        QFETCH(qint64, now);
        QFETCH(qint64, audioBytes);
        QFETCH(int, bitrate);
        QFETCH(bool, finished);
        QFETCH(qint64, leadMs);
        QFETCH(bool, starts);
        const std::span<const qint64> at(arrivals.constData(), std::size_t(arrivals.size()));
        QCOMPARE(startLeadMs(at, now), leadMs);
        QCOMPARE(leadIsThere({at, now, audioBytes, bitrate, finished}), starts);
    }
};

QTEST_APPLESS_MAIN(TestStartLead)
#include "tst_startlead.moc"
