// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// When a playing song's output counts as run dry: only when it has played
// what it was given, nothing that arrived waits to follow and audio arrives
// slower than it plays; never while audio waits for an output that is slow
// to take it (in front of the decoder or inside the pipeline), or arrives
// as fast as it plays; and how much must come back
// before it plays on.

#include "platform/linux/media/gstreamer/outputflow.h"

#include <QTest>

class TestOutputFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ranDry_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("until");
        QTest::addColumn<qint64>("waiting");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<qint64>("arrived"); // audio that arrived over the last 400 ms
        QTest::addColumn<qint64>("held");    // arrived and not played; -1 unknown
        QTest::addColumn<bool>("dry");
        constexpr int k128 = 128000;
        constexpr qint64 kNothing = 0; // arrived

        QTest::addRow("caught up, nothing waiting")
            << 5000LL << 5010LL << 0LL << k128 << false << kNothing << -1LL << true;
        QTest::addRow("caught up, a partial frame waiting")
            << 5000LL << 5000LL << 300LL << k128 << false << kNothing << -1LL << true;
        QTest::addRow("audio left in the output")
            << 5000LL << 5200LL << 0LL << k128 << false << kNothing << -1LL << false;
        // A sound output still starting reports as far as it was given; the
        // start fetched ahead waits in front of the decoder.
        QTest::addRow("output starting, 60 KB waiting at 128 kbps")
            << 131LL << 131LL << 61440LL << k128 << false << kNothing << -1LL << false;
        QTest::addRow("output starting, 2 KB waiting at 128 kbps (128 ms)")
            << 131LL << 131LL << 2048LL << k128 << false << kNothing << -1LL << false;
        QTest::addRow("the same 2 KB at 320 kbps (51 ms): nothing to play")
            << 131LL << 131LL << 2048LL << 320000 << false << kNothing << -1LL << true;
        QTest::addRow("500 B at 32 kbps (125 ms) waiting")
            << 131LL << 131LL << 500LL << 32000 << false << kNothing << -1LL << false;
        QTest::addRow("the whole song has arrived")
            << 5000LL << 5000LL << 0LL << k128 << true << kNothing << -1LL << false;
        QTest::addRow("position unknown")
            << -1LL << 5000LL << 0LL << k128 << false << kNothing << -1LL << false;
        QTest::addRow("nothing reached the output yet")
            << 0LL << -1LL << 0LL << k128 << false << kNothing << -1LL << false;
        // A server that sends at the bit rate: what arrives goes straight to
        // an output that is still starting, and nothing waits in front of it.
        QTest::addRow("caught up, nothing waiting, audio arriving as fast as it plays")
            << 131LL << 131LL << 0LL << k128 << false << 400LL << -1LL << false;
        QTest::addRow("... a little slower, as network reads come")
            << 131LL << 131LL << 0LL << k128 << false << 370LL << -1LL << false;
        QTest::addRow("... at three quarters of the speed it plays")
            << 5000LL << 5010LL << 0LL << k128 << false << 300LL << -1LL << true;
        QTest::addRow("caught up, nothing waiting, too early to tell how fast audio arrives")
            << 131LL << 131LL << 0LL << k128 << false << -1LL << -1LL << false;
        // A server that sends a second's worth at once: the burst came before
        // the start, the output caught up with what it took so far while
        // the rest waits inside the pipeline, and nothing arrives for now.
        QTest::addRow("caught up, nothing arriving, 1.1 s held in the pipeline")
            << 131LL << 131LL << 0LL << k128 << false << kNothing << 1100LL << false;
        QTest::addRow("caught up, nothing arriving, 50 ms held")
            << 5000LL << 5010LL << 0LL << k128 << false << kNothing << 50LL << true;
        QTest::addRow("bit rate unknown")
            << 5000LL << 5000LL << 0LL << 0 << false << kNothing << -1LL << false;
    }

    void ranDry() {
        QFETCH(qint64, position);
        QFETCH(qint64, until);
        QFETCH(qint64, waiting);
        QFETCH(int, bitrate);
        QFETCH(bool, finished);
        QFETCH(qint64, arrived);
        QFETCH(qint64, held);
        QFETCH(bool, dry);
        QCOMPARE(outputRanDry({position, until, waiting, bitrate, finished, arrived, 400, held}),
                 dry);
    }

    // A link slower than the song: each break soon after the last waits for
    // twice as much, so the song breaks less often; a long smooth stretch
    // starts again from the start's lead.
    void refillLead_data() {
        QTest::addColumn<qint64>("last");   // the last refill's lead; 0 none yet
        QTest::addColumn<qint64>("played"); // since it; -1 never refilled
        QTest::addColumn<qint64>("lead");
        QTest::addRow("the first time: the start's lead") << 0LL << -1LL << 150LL;
        QTest::addRow("dry again 2 s after the refill: twice") << 150LL << 2000LL << 300LL;
        QTest::addRow("and again") << 300LL << 2500LL << 600LL;
        QTest::addRow("never past the most") << 3000LL << 5000LL << kRefillMostMs;
        QTest::addRow("at the most, stays") << kRefillMostMs << 1000LL << kRefillMostMs;
        QTest::addRow("just under the memory: twice") << 600LL << kRefillMemoryMs - 1 << 1200LL;
        QTest::addRow("a smooth stretch as long as the memory: the start's lead again")
            << 2400LL << kRefillMemoryMs << 150LL;
    }
    void refillLead() {
        QFETCH(qint64, last);
        QFETCH(qint64, played);
        QFETCH(qint64, lead);
        QCOMPARE(refillLeadMs(150, last, played), lead);
    }
};

QTEST_APPLESS_MAIN(TestOutputFlow)
#include "tst_outputflow.moc"
