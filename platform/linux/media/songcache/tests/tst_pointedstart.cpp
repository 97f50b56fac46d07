// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Whether the start of the song under the pointer is fetched: not when it
// is kept or held already or the link is metered or down; later while the
// selection or the playing song has the link or the minute's starts are
// spent; else now.

#include "platform/linux/media/songcache/pointedstart.h"

#include <QTest>

Q_DECLARE_METATYPE(PointedChoice)

class TestPointedStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choose_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("filling");
        QTest::addColumn<int>("starts");
        QTest::addColumn<PointedChoice>("choice");
        using C = PointedChoice;
        constexpr int cap = kPointedStartsPerMinute;
        //                                 kept   held   meter  off    select fill   starts
        QTest::addRow("free link")
            << false << false << false << false << false << false << 0 << C::Fetch;
        QTest::addRow("one start short of the cap")
            << false << false << false << false << false << false << cap - 1 << C::Fetch;
        QTest::addRow("kept") << true << false << false << false << false << false << 0
                              << C::Nothing;
        QTest::addRow("start held already")
            << false << true << false << false << false << false << 0 << C::Nothing;
        QTest::addRow("metered") << false << false << true << false << false << false << 0
                                 << C::Nothing;
        QTest::addRow("offline") << false << false << false << true << false << false << 0
                                 << C::Nothing;
        QTest::addRow("selection fetching")
            << false << false << false << false << true << false << 0 << C::Later;
        QTest::addRow("playing song filling")
            << false << false << false << false << false << true << 0 << C::Later;
        QTest::addRow("cap reached")
            << false << false << false << false << false << false << cap << C::Later;
        QTest::addRow("metered outweighs a busy link")
            << false << false << true << false << true << true << cap << C::Nothing;
        QTest::addRow("kept outweighs a busy link")
            << true << false << false << false << true << true << 0 << C::Nothing;
        QTest::addRow("held, while the selection fetches it")
            << false << true << false << false << true << false << 0 << C::Nothing;
    }
    void choose() {
        QFETCH(bool, kept);
        QFETCH(bool, held);
        QFETCH(bool, metered);
        QFETCH(bool, offline);
        QFETCH(bool, selection);
        QFETCH(bool, filling);
        QFETCH(int, starts);
        QFETCH(PointedChoice, choice);
        QCOMPARE(choosePointedStart({kept, held, metered, offline, selection, filling, starts}),
                 choice);
    }
};

QTEST_APPLESS_MAIN(TestPointedStart)
#include "tst_pointedstart.moc"
