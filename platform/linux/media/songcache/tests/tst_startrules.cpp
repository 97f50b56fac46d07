// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which starts are fetched ahead, and when: the selected entry's, the
// pointed entry's (never kept, held, missing, on a metered or absent link;
// within the minute's shared budget; the pointer after the selection and
// the playing song), the catalogue's next (one at a time, in order, on a
// free link), and how long a missing song stays missing.

#include "platform/linux/media/songcache/startfetch.h"
#include "platform/linux/media/songcache/startrules.h"

#include <QTest>

#include <vector>

// Lets StartChoice be stored in a QVariant, which addColumn and QFETCH rely on. It is a template
// specialisation, so it stays at global scope and ahead of the first use.
Q_DECLARE_METATYPE(StartChoice)

namespace {

// Entries by letter: k kept, h start held, m missing, f failed, . none of them.
std::vector<CatalogueEntry> entries(const char* letters) {
    std::vector<CatalogueEntry> out;
    // A letter other than k, h, m or f gives an entry with all four flags false, so a mistyped row
    // reads as if it had a dot there. An empty string gives an empty list.
    for (const char* c = letters; *c != '\0'; ++c)
        out.push_back({*c == 'k', *c == 'h', *c == 'm', *c == 'f'});
    return out;
}

} // namespace

// Tables for the start rules: each _data slot fills the rows and the slot of the same name runs
// once per row. The time, the link's state and the count of starts all go in as arguments, so no
// row depends on a clock or a network.
class TestStartRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix an order among the answers: a reason for Nothing outweighs a reason for Later,
    // and Fetch is left only when neither kind is present.
    void pointed_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("filling");
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<StartChoice>("choice");
        using C = StartChoice;
        // The budget's edge is tested from both sides: with cap - 1 starts made one more is
        // allowed, with cap made the answer is Later.
        constexpr int cap = kStartsPerMinute;
        //                                 kept   held   meter  off    select fill   starts missing
        QTest::addRow("free link")
            << false << false << false << false << false << false << 0 << false << C::Fetch;
        QTest::addRow("one start short of the budget")
            << false << false << false << false << false << false << cap - 1 << false << C::Fetch;
        QTest::addRow("kept") << true << false << false << false << false << false << 0 << false
                              << C::Nothing;
        QTest::addRow("start held already")
            << false << true << false << false << false << false << 0 << false << C::Nothing;
        QTest::addRow("metered") << false << false << true << false << false << false << 0 << false
                                 << C::Nothing;
        QTest::addRow("offline") << false << false << false << true << false << false << 0 << false
                                 << C::Nothing;
        QTest::addRow("found missing lately")
            << false << false << false << false << false << false << 0 << true << C::Nothing;
        QTest::addRow("selection fetching")
            << false << false << false << false << true << false << 0 << false << C::Later;
        QTest::addRow("playing song filling")
            << false << false << false << false << false << true << 0 << false << C::Later;
        QTest::addRow("budget spent")
            << false << false << false << false << false << false << cap << false << C::Later;
        // All three reasons for Later are set together with one for Nothing, so a rule that looked
        // at the busy link or the budget first would fail here.
        QTest::addRow("metered outweighs a busy link")
            << false << false << true << false << true << true << cap << false << C::Nothing;
        QTest::addRow("kept outweighs a busy link")
            << true << false << false << false << true << true << 0 << false << C::Nothing;
        // The selection alone would give Later. Since the start is held too, the answer must be
        // Nothing, or the same start would be asked for a second time.
        QTest::addRow("held, while the selection fetches it")
            << false << true << false << false << true << false << 0 << false << C::Nothing;
    }
    void pointed() {
        QFETCH(bool, kept);
        QFETCH(bool, held);
        QFETCH(bool, metered);
        QFETCH(bool, offline);
        QFETCH(bool, selection);
        QFETCH(bool, filling);
        QFETCH(int, starts);
        QFETCH(bool, missing);
        QFETCH(StartChoice, choice);
        // The braces fill the struct by position. Two bools swapped here would still compile, and
        // only the rows that set one flag alone would show it.
        QCOMPARE(
            choosePointedStart({kept, held, metered, offline, selection, filling, starts, missing}),
            choice);
    }

    // There are no columns for a selection or a filling song: the selected entry does not give way
    // to a busy link, and only the spent budget puts it off.
    void selected_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<int>("starts");
        QTest::addColumn<StartChoice>("choice");
        using C = StartChoice;
        constexpr int cap = kStartsPerMinute;
        //                                   kept   held   meter  off    missing starts
        QTest::addRow("free link") << false << false << false << false << false << 0 << C::Fetch;
        QTest::addRow("pointer's starts leave one")
            << false << false << false << false << false << cap - 1 << C::Fetch;
        QTest::addRow("budget spent by arrow keys")
            << false << false << false << false << false << cap << C::Later;
        QTest::addRow("kept") << true << false << false << false << false << 0 << C::Nothing;
        // The budget is spent here as well, so Nothing must outweigh Later for the selected entry
        // too.
        QTest::addRow("held on disk or on its way")
            << false << true << false << false << false << cap << C::Nothing;
        QTest::addRow("metered") << false << false << true << false << false << 0 << C::Nothing;
        QTest::addRow("offline") << false << false << false << true << false << 0 << C::Nothing;
        QTest::addRow("found missing lately")
            << false << false << false << false << true << 0 << C::Nothing;
    }
    void selected() {
        QFETCH(bool, kept);
        QFETCH(bool, held);
        QFETCH(bool, metered);
        QFETCH(bool, offline);
        QFETCH(bool, missing);
        QFETCH(int, starts);
        QFETCH(StartChoice, choice);
        // `missing` comes before `starts` here, the other way round from the pointed entry's
        // struct.
        QCOMPARE(chooseSelectedStart({kept, held, metered, offline, missing, starts}), choice);
    }

    // `next` is an index from 0 into `songs`. The rows for the link and the server use "..", which
    // with all flags false would give 0, so the -1 comes from the one flag set.
    void catalogue_data() {
        QTest::addColumn<QByteArray>("songs");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("next"); // -1: none now
        //                                      songs     meter  off    busy   refused next
        QTest::addRow("first run: the first")
            << QByteArray("....") << false << false << false << false << 0;
        // Indexes 0 to 2 are held, kept and held, so the first dot, at 3, is chosen.
        QTest::addRow("held and kept are skipped")
            << QByteArray("hkh.h") << false << false << false << false << 3;
        // Both 2 and 3 could be fetched; the earlier one must win, which keeps the catalogue's
        // order.
        QTest::addRow("missing and failed are skipped")
            << QByteArray("mf..") << false << false << false << false << 2;
        QTest::addRow("all done") << QByteArray("hkhmhf") << false << false << false << false << -1;
        QTest::addRow("empty catalogue")
            << QByteArray("") << false << false << false << false << -1;
        QTest::addRow("metered") << QByteArray("..") << true << false << false << false << -1;
        QTest::addRow("offline") << QByteArray("..") << false << true << false << false << -1;
        QTest::addRow("a play, the selection or the pointer has the link")
            << QByteArray("..") << false << false << true << false << -1;
        QTest::addRow("server sends whole songs for a range")
            << QByteArray("..") << false << false << false << true << -1;
    }
    void catalogue() {
        QFETCH(QByteArray, songs);
        QFETCH(bool, metered);
        QFETCH(bool, offline);
        QFETCH(bool, busy);
        QFETCH(bool, refused);
        QFETCH(int, next);
        // entries() stops at the terminating zero, which constData() of a QByteArray provides,
        // also for the empty one.
        const std::vector<CatalogueEntry> list = entries(songs.constData());
        const std::optional<qsizetype> got =
            chooseCatalogueStart(list, {metered, offline, busy, refused});
        // No choice is turned into -1 and not 0, since 0 is a real answer: the first song. The
        // cast gives QCOMPARE the same type on both sides.
        QCOMPARE(got.value_or(-1), qsizetype(next));
    }

    // A finding counts from the moment it is made up to, but not including, kMissingRememberedMs
    // later.
    void missingIsForgotten_data() {
        QTest::addColumn<qint64>("foundAt");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("missing");
        // -1 means no finding at all; it must not be taken for a time 1001 ms before `now`.
        QTest::addRow("never found") << qint64(-1) << qint64(1000) << false;
        QTest::addRow("just now") << qint64(5000) << qint64(5000) << true;
        QTest::addRow("the play right after") << qint64(5000) << qint64(5800) << true;
        // Found at 0 is a real finding, so only negative times can stand for none.
        QTest::addRow("last moment") << qint64(0) << kMissingRememberedMs - 1 << true;
        QTest::addRow("forgotten") << qint64(0) << kMissingRememberedMs << false;
        // The age would be -1000 ms. Such a finding is dropped, so a clock set back cannot keep a
        // song missing until it catches up.
        QTest::addRow("clock behind the finding") << qint64(5000) << qint64(4000) << false;
    }
    void missingIsForgotten() {
        QFETCH(qint64, foundAt);
        QFETCH(qint64, now);
        QFETCH(bool, missing);
        QCOMPARE(stillMissing(foundAt, now), missing);
    }

    void startSizeCoversTheWaitAtTheHighestRate() {
        // The start plays while the rest is asked for over a slow link and
        // while the output waits out the longest gap the lead rule covers.
        const qint64 ms = StartFetch::kStartBytes * 8000 / StartFetch::kHighestBitrate;
        QVERIFY(ms >= kStartLeadMostMs + StartFetch::kSlowLinkRestMs);
        // Pins the exact size too: a larger start would pass the check above, but has to be
        // changed here knowingly.
        QCOMPARE(StartFetch::kStartBytes, qint64(160'000));
    }
};

// Runs without an application object, so there is no event loop: a test that needs timers or
// queued signals would need another main macro.
QTEST_APPLESS_MAIN(TestStartRules)
#include "tst_startrules.moc"
