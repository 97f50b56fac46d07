// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The starts kept on disk and the catalogue's, fetched in the background:
// kept for the next run, once each, one at a time, yielding the link.

#include "platform/linux/media/songcache/cataloguestarts.h"
#include "platform/linux/media/songcache/startsahead.h"
#include "platform/linux/media/songcache/tests/startserver.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace startserver;

class TestCatalogueStarts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useTheServerDirectly(); }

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
};

QTEST_GUILESS_MAIN(TestCatalogueStarts)
#include "tst_cataloguestarts.moc"
