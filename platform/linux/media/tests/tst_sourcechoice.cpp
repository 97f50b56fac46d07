// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where a stream's bytes come from: the kept file before all, the start
// fetched ahead only from the song's first byte, and offline only a song
// already under way waits.

#include "platform/linux/media/gstreamer/sourcechoice.h"

#include <QTest>

// Feeds chooseSource a table of situations and compares its answer with the expected one. Qt Test
// runs choose once for each row that choose_data adds. The metatype declaration makes SourceChoice
// known to Qt's type system, on which the table's columns are built.
Q_DECLARE_METATYPE(SourceChoice)

class TestSourceChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Values go in column order and must match the column types exactly, hence 0LL for the qint64
    // column. In every row underWay and atMs move together: false with 0, true with 5000.
    void choose_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("startAhead");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<qint64>("atMs");
        QTest::addColumn<SourceChoice>("choice");
        using C = SourceChoice;
        //                               kept   ahead  offline underway  at
        QTest::addRow("kept") << true << false << false << false << 0LL << C::KeptFile;
        QTest::addRow("kept, offline") << true << false << true << false << 0LL << C::KeptFile;
        QTest::addRow("kept, start fetched too")
            << true << true << false << false << 0LL << C::KeptFile;
        QTest::addRow("kept, from midway")
            << true << false << false << true << 5000LL << C::KeptFile;
        QTest::addRow("start fetched ahead")
            << false << true << false << false << 0LL << C::StartAhead;
        QTest::addRow("start fetched, resuming midway")
            << false << true << false << true << 5000LL << C::Network;
        // A fetched start does not help offline: the answer is that of "offline, new song".
        QTest::addRow("start fetched, offline")
            << false << true << true << false << 0LL << C::NeedsNetwork;
        QTest::addRow("neither") << false << false << false << false << 0LL << C::Network;
        QTest::addRow("offline, new song")
            << false << false << true << false << 0LL << C::NeedsNetwork;
        QTest::addRow("offline, under way")
            << false << false << true << true << 5000LL << C::WaitForNetwork;
    }
    void choose() {
        QFETCH(bool, kept);
        QFETCH(bool, startAhead);
        QFETCH(bool, offline);
        QFETCH(bool, underWay);
        QFETCH(qint64, atMs);
        QFETCH(SourceChoice, choice);
        // The braces fill members by position, so two swapped bools would still compile.
        QCOMPARE(chooseSource({kept, startAhead, offline, underWay, atMs}), choice);
    }
};

QTEST_APPLESS_MAIN(TestSourceChoice)
#include "tst_sourcechoice.moc"
