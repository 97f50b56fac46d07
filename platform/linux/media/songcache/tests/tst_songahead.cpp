// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The starts of the selected and the pointed entries, fetched ahead: when,
// which goes first, the shared budget, and a song found missing.

#include "platform/linux/media/songcache/songfetch.h"
#include "platform/linux/media/songcache/startrules.h"
#include "platform/linux/media/songcache/startsahead.h"
#include "platform/linux/media/songcache/tests/startserver.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTest>

namespace {

using namespace startserver;

// The pointer passed over entries first..last, stayedMs on each, then to
// `end` (an entry it rests on, or off the list); how long it really stayed on
// each, by path: on a busy machine a stay can last longer than asked.
QHash<QByteArray, qint64> passOver(SongKeeper& keeper, const SongServer& server, int first,
                                   int last, int stayedMs, const QUrl& end) {
    QHash<QByteArray, qint64> stayed;
    QElapsedTimer clock;
    for (int n = first; n <= last; ++n) {
        keeper.preparePointed(server.url(n));
        clock.start();
        QTest::qWait(stayedMs);
        if (n == last)
            keeper.preparePointed(end);
        stayed[server.url(n).path().toUtf8()] = clock.elapsed();
    }
    return stayed;
}

// The requests for entries the pointer did not rest on: passed over for less
// than the rest time (less 5%, as a coarse timer may fire that early), or not
// pointed at at all. Only a stay the machine stretched to the rest time may
// fetch a passed entry's start.
QList<QByteArray> unrested(const QList<SongServer::Request>& requests,
                           const QHash<QByteArray, qint64>& stayed) {
    QList<QByteArray> paths;
    for (const SongServer::Request& request : requests)
        if (stayed.value(request.path, -1) < StartsAhead::kRestMs * 95 / 100)
            paths << request.path;
    return paths;
}

} // namespace

class TestSongAhead : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useTheServerDirectly(); }

    // An entry that stays selected has its start fetched, once it has
    // stayed so for the settle time, and only on a free, present network.
    void fetchedOnceSettled_data() {
        QTest::addColumn<bool>("metered");
        QTest::addColumn<bool>("offline");
        QTest::addRow("online") << false << false;
        QTest::addRow("metered") << true << false;
        QTest::addRow("offline") << false << true;
    }
    void fetchedOnceSettled() {
        QFETCH(bool, metered);
        QFETCH(bool, offline);
        Fixture f;
        f.network.setMetered(metered);
        f.network.setOffline(offline);
        const QUrl url = f.server.url(1);
        QElapsedTimer selected;
        selected.start();
        f.keeper.prepare(url);
        if (metered || offline) {
            QTest::qWait(StartsAhead::kSettleMs + 700);
            QCOMPARE(f.server.requests.size(), 0);
            QVERIFY(!f.keeper.takeStart(url));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 1, 5000);
        QVERIFY(selected.elapsed() >= StartsAhead::kSettleMs); // timers never fire early
        QCOMPARE(f.server.requests[0].range, startRange());
        QTRY_VERIFY_WITH_TIMEOUT(f.keeper.hasStart(url), 5000);
        QVERIFY(!f.keeper.takeStart(f.server.url(2))); // another song's start: none
        // From memory, then from disk: the same start, never fetched again.
        for (int play = 0; play < 2; ++play) {
            const std::optional<SongStart> start = f.keeper.takeStart(url);
            QVERIFY(start);
            QCOMPARE(start->bytes, f.song.left(StartFetch::kStartBytes));
            QCOMPARE(start->totalLength, f.song.size());
            QCOMPARE(start->etag, QByteArray("\"v1\""));
            QVERIFY(!start->underway);
        }
        f.keeper.prepare({});
        f.keeper.prepare(url);
        QTest::qWait(StartsAhead::kSettleMs + 300);
        QCOMPARE(f.server.requests.size(), 1);
    }

    // Arrow keys run through entries faster than the settle time: only the
    // one they stop at is fetched, and a new selection drops the last one's
    // start, whole or underway.
    void onlyTheSelectedEntry() {
        Fixture f;
        for (int n = 1; n <= 3; ++n) {
            f.keeper.prepare(f.server.url(n));
            QTest::qWait(StartsAhead::kSettleMs / 3);
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.keeper.hasStart(f.server.url(3)), 5000);
        QCOMPARE(f.server.requests.size(), 1);
        QVERIFY(f.server.requests[0].path.endsWith("/3.mp3"));

        f.keeper.prepare(f.server.url(4));
        QVERIFY(f.keeper.hasStart(f.server.url(3))); // kept on disk, not fetched again

        f.server.hold = true; // song 4's start stays underway
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 2, 5000);
        const QPointer<QTcpSocket> underway = f.server.requests[1].socket;
        f.keeper.prepare(f.server.url(5));
        QTRY_VERIFY_WITH_TIMEOUT(!underway || underway->state() != QAbstractSocket::ConnectedState,
                                 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 3, 5000);
        QVERIFY(f.server.requests[2].path.endsWith("/5.mp3"));
    }

    // A link that turns metered or goes down stops the fetch underway.
    void meteredOrOfflineStopsTheFetchUnderway_data() {
        QTest::addColumn<bool>("metered");
        QTest::addRow("metered") << true;
        QTest::addRow("offline") << false;
    }
    void meteredOrOfflineStopsTheFetchUnderway() {
        QFETCH(bool, metered);
        Fixture f;
        f.server.hold = true;
        const QUrl url = f.server.url(1);
        f.keeper.prepare(url);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 1, 5000);
        const QPointer<QTcpSocket> underway = f.server.requests[0].socket;
        if (metered)
            f.network.setMetered(true);
        else
            f.network.setOffline(true);
        QTRY_VERIFY_WITH_TIMEOUT(!underway || underway->state() != QAbstractSocket::ConnectedState,
                                 5000);
        QVERIFY(!f.keeper.takeStart(url));
    }

    // The rest of a song from where its start ends, naming its version.
    void restFollowsTheStart() {
        Fixture f;
        const QUrl url = f.server.url(1);
        f.keeper.prepare(url);
        QTRY_VERIFY_WITH_TIMEOUT(f.keeper.hasStart(url), 5000);
        const std::optional<SongStart> start = f.keeper.takeStart(url);
        QVERIFY(start);
        SongRequest request;
        request.url = url;
        request.from = start->bytes.size();
        request.ifRange = start->etag;
        const std::unique_ptr<SongFetch> fetch = f.keeper.fetchSong(request);
        QByteArray rest;
        connect(fetch.get(), &SongFetch::readyRead, this, [&] { rest += fetch->read(); });
        QTRY_COMPARE_WITH_TIMEOUT(rest.size(), f.song.size() - StartFetch::kStartBytes, 5000);
        QCOMPARE(fetch->answer().status, 206);
        QCOMPARE(fetch->answer().offset, StartFetch::kStartBytes);
        QCOMPARE(start->bytes + rest, f.song);
        QCOMPARE(f.server.requests.last().range,
                 "bytes=" + QByteArray::number(StartFetch::kStartBytes) + '-');
    }

    // The pointer resting on an entry fetches its start, once, and a
    // selection (a double click's first click) of that entry takes it over
    // instead of fetching it again.
    void pointerRestFetchesTheStart() {
        Fixture f;
        const QUrl url = f.server.url(1);
        QElapsedTimer rested;
        rested.start();
        f.keeper.preparePointed(url);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 1, 5000);
        QVERIFY(rested.elapsed() >= StartsAhead::kRestMs);
        QCOMPARE(f.server.requests[0].range, startRange());
        QTRY_VERIFY_WITH_TIMEOUT(f.keeper.hasStart(url), 5000);
        f.keeper.prepare(url);
        QTest::qWait(StartsAhead::kSettleMs + 300);
        QCOMPARE(f.server.requests.size(), 1);
        const std::optional<SongStart> start = f.keeper.takeStart(url);
        QVERIFY(start);
        QCOMPARE(start->bytes, f.song.left(StartFetch::kStartBytes));
    }

    // Passing over entries fetches nothing; only the one the pointer rests
    // on. Moving off the list withdraws no start, and one underway is the
    // selection's when its entry is selected. Judged by the stays measured
    // here: a passed entry's start is fetched only if its stay reached the
    // rest time (as a loaded machine may make it), never after a short one.
    void quickPassFetchesAtMostOne() {
        Fixture f;
        // Five entries, a quarter of the rest time on each: longer than the
        // rest time in all, so a rest timed from the first entry shows.
        const QHash<QByteArray, qint64> offTheList =
            passOver(f.keeper, f.server, 1, 5, StartsAhead::kRestMs / 4, {});
        QTest::qWait(StartsAhead::kRestMs + 400);
        QCOMPARE(unrested(f.server.requests, offTheList), QList<QByteArray>());
        const qsizetype rested = f.server.requests.size(); // 0 unless the machine stalled

        f.server.hold = true;
        const QUrl last = f.server.url(8);
        const QHash<QByteArray, qint64> passed =
            passOver(f.keeper, f.server, 6, 7, StartsAhead::kRestMs / 4, last);
        const auto lastAsked = [&] {
            return std::find_if(
                f.server.requests.cbegin() + rested, f.server.requests.cend(),
                [&](const SongServer::Request& r) { return r.path == last.path().toUtf8(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(lastAsked() != f.server.requests.cend(), 5000);
        const QList<SongServer::Request> before(f.server.requests.cbegin() + rested, lastAsked());
        QCOMPARE(unrested(before, passed), QList<QByteArray>());
        QCOMPARE(f.server.requests.cend() - lastAsked(), 1); // nothing after it
        const QPointer<QTcpSocket> underway = lastAsked()->socket;
        const qsizetype asked = f.server.requests.size();
        f.keeper.preparePointed({});
        f.keeper.prepare(last);
        QTest::qWait(StartsAhead::kSettleMs + 300);
        QCOMPARE(f.server.requests.size(), asked);
        QVERIFY(!closed(underway));
        // The play request reads on from that same request.
        std::optional<SongStart> start = f.keeper.takeStart(last);
        QVERIFY(start && start->underway);
        QCOMPARE(start->underway->request().to, StartFetch::kStartBytes - 1);
        QTest::qWait(100);
        QVERIFY(!closed(underway));
    }

    // The selected entry's start has the link first: a rested pointer
    // waits for it, a pointed start underway ends when another entry's
    // selected start begins, and when a play request comes.
    void selectionGoesFirst() {
        Fixture f;
        f.server.hold = true;
        f.keeper.prepare(f.server.url(1));
        f.keeper.preparePointed(f.server.url(2));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 1, 5000);
        QTest::qWait(StartsAhead::kRestMs + 300);
        QCOMPARE(f.server.requests.size(), 1);
        QVERIFY(f.server.requests[0].path.endsWith("/1.mp3"));
        // The selection's start ends (played): the rested pointer's follows.
        static_cast<void>(f.keeper.takeStart(f.server.url(1)));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 2, 5000);
        QVERIFY(f.server.requests[1].path.endsWith("/2.mp3"));

        const QPointer<QTcpSocket> pointed = f.server.requests[1].socket;
        f.keeper.prepare(f.server.url(3));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 3, 5000);
        QVERIFY(f.server.requests[2].path.endsWith("/3.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(closed(pointed), 5000);

        static_cast<void>(f.keeper.takeStart(f.server.url(3)));
        f.keeper.preparePointed(f.server.url(4));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 4, 5000);
        const QPointer<QTcpSocket> pointedAgain = f.server.requests[3].socket;
        static_cast<void>(f.keeper.takeStart(f.server.url(5))); // a play request
        QTRY_VERIFY_WITH_TIMEOUT(closed(pointedAgain), 5000);
    }

    // While the playing song fills its queue at the link's full speed, a
    // rested pointer waits; its start follows once the queue is full.
    void waitsForTheFillingStream() {
        Fixture f;
        QObject stream;
        f.keeper.setStreamFilling(&stream, true);
        f.keeper.preparePointed(f.server.url(1));
        QTest::qWait(StartsAhead::kRestMs + 400);
        QCOMPARE(f.server.requests.size(), 0);
        f.keeper.setStreamFilling(&stream, false);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 1, 5000);
        QVERIFY(f.server.requests[0].path.endsWith("/1.mp3"));
    }

    // The selection and the pointer share one budget a minute, however
    // many entries arrow keys and the pointer rest on; an entry it could
    // not fetch for stays waiting while selected. Entries passed again ask
    // for nothing: their starts are held.
    void oneBudgetAMinute() {
        Fixture f;
        for (int n = 1; n <= kStartsPerMinute; ++n) {
            if (n % 2 == 0)
                f.keeper.preparePointed(f.server.url(n));
            else
                f.keeper.prepare(f.server.url(n));
            QTRY_VERIFY_WITH_TIMEOUT(f.keeper.hasStart(f.server.url(n)), 5000);
        }
        f.keeper.preparePointed(f.server.url(kStartsPerMinute + 1));
        f.keeper.prepare(f.server.url(kStartsPerMinute + 2));
        QTest::qWait(StartsAhead::kSettleMs + 500);
        QCOMPARE(f.server.requests.size(), kStartsPerMinute);
        for (int n = 1; n <= kStartsPerMinute; ++n) {
            f.keeper.prepare(f.server.url(n));
            QTest::qWait(StartsAhead::kSettleMs + 50);
        }
        QCOMPARE(f.server.requests.size(), kStartsPerMinute);
        QVERIFY(f.keeper.hasStart(f.server.url(1)));
    }

    // A song found missing by a start fetched ahead is remembered a while.
    void missingRemembered() {
        Fixture f;
        const QUrl url = f.server.url(9);
        f.server.missing.insert(url.path().toUtf8());
        QVERIFY(!f.keeper.isMissing(url));
        f.keeper.prepare(url);
        QTRY_VERIFY_WITH_TIMEOUT(f.keeper.isMissing(url), 5000);
        QVERIFY(!f.keeper.hasStart(url));
        // Selected again, it is not asked for again.
        f.keeper.prepare({});
        f.keeper.prepare(url);
        QTest::qWait(StartsAhead::kSettleMs + 300);
        QCOMPARE(f.server.requests.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSongAhead)
#include "tst_songahead.moc"
