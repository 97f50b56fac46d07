// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songfetch.h"
#include "platform/linux/media/songcache/songkeeper.h"
#include "platform/linux/media/songcache/startfetch.h"
#include "platform/linux/media/songcache/startrules.h"
#include "platform/linux/media/songcache/startsahead.h"
#include "platform/linux/network/networkstatus.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// A song server on loopback that answers range requests with 206 and
// records each request; told to hold, it answers nothing, and then tells
// which of its connections the client closed.
class SongServer : public QObject {
public:
    struct Request {
        QByteArray path;
        QByteArray range;
        QPointer<QTcpSocket> socket;
    };

    explicit SongServer(QByteArray song)
        : m_song(std::move(song)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }

    [[nodiscard]] QUrl url(int n) const {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1/live/%2.mp3").arg(m_server.serverPort()).arg(n));
    }

    bool hold = false;
    bool ignoreRanges = false; // answers every request with the whole song
    QSet<QByteArray> missing;  // paths answered with 404
    QList<Request> requests;

private:
    void read(QTcpSocket* socket) {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        while (pending.contains("\r\n\r\n")) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            const QList<QByteArray> lines = pending.left(end).split('\n');
            pending.remove(0, end + 4);
            Request request;
            request.path = lines.value(0).split(' ').value(1);
            request.socket = socket;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("range:"))
                    request.range = line.mid(6).trimmed();
            requests << request;
            if (missing.contains(request.path))
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            else if (!hold)
                answer(socket, ignoreRanges ? QByteArray() : request.range);
        }
    }

    void answer(QTcpSocket* socket, const QByteArray& range) {
        qint64 first = 0, last = m_song.size() - 1;
        if (range.startsWith("bytes=")) {
            const QList<QByteArray> ends = range.mid(6).split('-');
            first = ends.value(0).toLongLong();
            if (!ends.value(1).isEmpty())
                last = std::min(last, ends.value(1).toLongLong());
        }
        const QByteArray body = m_song.mid(first, last - first + 1);
        if (range.isEmpty()) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nETag: \"v1\"\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            return;
        }
        socket->write("HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\n"
                      "ETag: \"v1\"\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " +
                      QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                      QByteArray::number(m_song.size()) +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer m_server;
    QByteArray m_song;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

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

bool closed(const QPointer<QTcpSocket>& socket) {
    return !socket || socket->state() != QAbstractSocket::ConnectedState;
}

QByteArray songBytes() {
    QByteArray bytes(200 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : bytes)
        c = char(random.bounded(256));
    bytes.replace(0, 4, QByteArrayLiteral("ID3\x03")); // it starts as a song does
    return bytes;
}

// The range request for a start.
QByteArray startRange() {
    return "bytes=0-" + QByteArray::number(StartFetch::kStartBytes - 1);
}

QList<QUrl> urls(const SongServer& server, int count) {
    QList<QUrl> list;
    for (int n = 1; n <= count; ++n)
        list << server.url(n);
    return list;
}

struct Fixture {
    Fixture()
        : cache(dir.path(), SongCache::kDefaultCapBytes) {}

    QTemporaryDir dir;
    SongCache cache;
    ManualNetworkStatus network;
    SongKeeper keeper{cache, network};
    const QByteArray song = songBytes();
    SongServer server{song};
};

} // namespace

class TestSongAhead : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Straight to the server on loopback, whatever the machine's proxy.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("TUNVELO_BACKGROUND_STARTS");
    }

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

    // A start once fetched is kept on disk: the next run has it without a
    // request. One that no longer matches its first line (cut short) is
    // dropped.
    void startsKeptForTheNextRun() {
        QTemporaryDir folder;
        const QString cacheDir = folder.path() + QStringLiteral("/cache");
        SongServer server(songBytes());
        const QUrl url = server.url(1);
        {
            SongCache cache(cacheDir, SongCache::kDefaultCapBytes);
            ManualNetworkStatus network;
            SongKeeper keeper(cache, network);
            keeper.prepare(url);
            QTRY_VERIFY_WITH_TIMEOUT(keeper.hasStart(url), 5000);
        }
        SongCache cache(cacheDir, SongCache::kDefaultCapBytes);
        ManualNetworkStatus network;
        SongKeeper keeper(cache, network);
        QVERIFY(keeper.hasStart(url));
        const std::optional<SongStart> kept = keeper.takeStart(url);
        QVERIFY(kept);
        QCOMPARE(kept->bytes.size(), StartFetch::kStartBytes);
        QCOMPARE(kept->totalLength, qint64(songBytes().size()));
        QCOMPARE(kept->bytes, songBytes().left(StartFetch::kStartBytes));
        QCOMPARE(server.requests.size(), 1);

        const QStringList files = QDir(cacheDir).entryList({QStringLiteral("*.start")});
        QCOMPARE(files.size(), 1);
        QFile file(cacheDir + QLatin1Char('/') + files[0]);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() - 1));
        file.close();
        QVERIFY(!cache.hasStart(url));
        QVERIFY(!cache.startOf(url));
        QVERIFY(!QFile::exists(file.fileName())); // dropped
        // A version its server no longer has is dropped the same way.
        keeper.prepare(url);
        QTRY_VERIFY_WITH_TIMEOUT(keeper.hasStart(url), 5000);
        keeper.startOutdated(url);
        QVERIFY(!cache.hasStart(url));
    }

    // The catalogue's starts arrive in the background, in order, one at a
    // time, once each: a second run asks for none of them. A song the
    // server has not is skipped, and remembered for a play right after.
    void catalogueStartsFetchedOnce() {
        QTemporaryDir folder;
        const QString cacheDir = folder.path() + QStringLiteral("/cache");
        SongServer server(songBytes());
        server.missing.insert(server.url(3).path().toUtf8());
        const QList<QUrl> catalogue = urls(server, 5);
        {
            SongCache cache(cacheDir, SongCache::kDefaultCapBytes);
            ManualNetworkStatus network;
            SongKeeper keeper(cache, network);
            keeper.setCatalogue(catalogue);
            QTest::qWait(CatalogueStarts::kFirstDelayMs - 500);
            QCOMPARE(server.requests.size(), 0); // the program's own start goes first
            QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 5, 10000);
            for (int n = 1; n <= 5; ++n) {
                QVERIFY(server.requests[n - 1].path.endsWith('/' + QByteArray::number(n) + ".mp3"));
                QCOMPARE(server.requests[n - 1].range, startRange());
            }
            QTRY_VERIFY_WITH_TIMEOUT(keeper.hasStart(catalogue[4]), 5000);
            for (int n : {0, 1, 3})
                QVERIFY(keeper.hasStart(catalogue[n]));
            QVERIFY(!keeper.hasStart(catalogue[2]));
            QVERIFY(keeper.isMissing(catalogue[2]));
            QVERIFY(!keeper.isMissing(catalogue[1]));
            // Pointing at or selecting a held start asks for nothing.
            keeper.preparePointed(catalogue[1]);
            keeper.prepare(catalogue[3]);
            QTest::qWait(StartsAhead::kSettleMs + 500);
            QCOMPARE(server.requests.size(), 5);
        }
        SongCache cache(cacheDir, SongCache::kDefaultCapBytes);
        ManualNetworkStatus network;
        SongKeeper keeper(cache, network);
        keeper.setCatalogue(catalogue);
        // The missing song is asked for once more in a new run, nothing else.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 6, 10000);
        QVERIFY(server.requests[5].path.endsWith("/3.mp3"));
        QTest::qWait(1000);
        QCOMPARE(server.requests.size(), 6);
    }

    // One at a time, and never beside a play, the selection, the pointer
    // or a metered link; a selection of the song underway takes its start
    // over, and a server that sends whole songs for a range stops it.
    void catalogueYieldsTheLink() {
        Fixture f;
        f.server.hold = true;
        const QList<QUrl> catalogue = urls(f.server, 4);
        f.keeper.setCatalogue(catalogue);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests.size(), 1, 10000);
        QTest::qWait(500);
        QCOMPARE(f.server.requests.size(), 1); // the one underway is awaited
        // Selected while its start is on its way: taken over, not asked again.
        f.keeper.prepare(catalogue[0]);
        QTest::qWait(StartsAhead::kSettleMs + 300);
        QCOMPARE(f.server.requests.size(), 1);
        std::optional<SongStart> start = f.keeper.takeStart(catalogue[0]);
        QVERIFY(start && start->underway);
        const QPointer<QTcpSocket> taken = f.server.requests[0].socket;

        // The next follow; the one a play took is the play's.
        f.server.hold = false;
        f.keeper.prepare({});
        QTRY_VERIFY_WITH_TIMEOUT(f.keeper.hasStart(catalogue[3]), 5000);
        QCOMPARE(f.server.requests.size(), 4);
        QVERIFY(!closed(taken));

        // Metered: nothing in the background until it is not.
        Fixture metered;
        metered.network.setMetered(true);
        metered.keeper.setCatalogue(urls(metered.server, 4));
        QTest::qWait(CatalogueStarts::kFirstDelayMs + 500);
        QCOMPARE(metered.server.requests.size(), 0);
        metered.network.setMetered(false);
        QTRY_COMPARE_WITH_TIMEOUT(metered.server.requests.size(), 4, 5000);

        Fixture whole;
        whole.server.ignoreRanges = true;
        whole.keeper.setCatalogue(urls(whole.server, 4));
        QTRY_COMPARE_WITH_TIMEOUT(whole.server.requests.size(), 1, 10000);
        QTest::qWait(1000);
        QCOMPARE(whole.server.requests.size(), 1);
        QVERIFY(!whole.keeper.hasStart(whole.server.url(1)));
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
