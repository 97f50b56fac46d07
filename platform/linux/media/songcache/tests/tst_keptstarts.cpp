// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Songs' starts kept on disk: what a start file's first line must say to be
// read back, what is kept of a start (never the whole song, never what does
// not start as MP3 does), and a start kept from a song's store.

#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/media/songcache/startfetch.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests check a start's first line against this URL's key, so a line naming 4.mp3 counts as
// another song's.
const QUrl kUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/3.mp3"));

// Needs a size of at least 4: the tag header replaces the first four bytes without changing the
// length. After it the letters repeat every 23 bytes ('e' at 4 and again at 27), so a slice taken
// from a slightly wrong offset does not compare equal.
QByteArray songBytes(qint64 size) {
    QByteArray bytes(qsizetype(size), 'a');
    bytes.replace(0, 4, QByteArrayLiteral("ID3\x03"));
    for (qsizetype i = 4; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

// The total length is the whole song's size whatever part is cut, so a test can offer a start as
// long as the song itself.
SongStart startOf(const QByteArray& song, qint64 bytes, const QByteArray& etag = "\"v1\"",
                  const QByteArray& lastModified = {}) {
    SongStart start;
    start.url = kUrl;
    start.bytes = song.left(qsizetype(bytes));
    start.totalLength = song.size();
    start.etag = etag;
    start.lastModified = lastModified;
    return start;
}

} // namespace

// Qt Test runs a slot once per row of the `_data` slot of the same name. Nothing is shared through
// members: a test that needs a cache builds one in its own temporary folder.
class TestKeptStarts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("read");
        const QByteArray url = kUrl.toEncoded();
        // Puts the address of kUrl in front of the given fields, so the lines built here all name
        // the song whose key is checked.
        const auto line = [&](const QByteArray& rest) {
            return "{\"url\":\"" + url + "\"," + rest + "}";
        };
        // Unescaped by C++ and then by JSON, the ETag is v1 with its double quotes, which belong
        // to the value.
        QTest::addRow("as written")
            << line("\"etag\":\"\\\"v1\\\"\",\"length\":300000,\"bytes\":160000") << true;
        QTest::addRow("another song's")
            << QByteArray("{\"url\":\"http://www.tunvelo.example/Softwares/Tunvelo/live/4.mp3\","
                          "\"length\":300000,\"bytes\":160000}")
            << false;
        QTest::addRow("no length") << line("\"bytes\":160000") << false;
        // A start has to be shorter than its song: 160000 of 160000 is refused, while 160000 of
        // 300000 is read.
        QTest::addRow("the whole song") << line("\"length\":160000,\"bytes\":160000") << false;
        // One byte more than the first row's 160000, with a song long enough that the start is
        // still only part of it.
        QTest::addRow("more than a start") << line("\"length\":900000,\"bytes\":160001") << false;
        QTest::addRow("no bytes") << line("\"length\":300000,\"bytes\":0") << false;
        QTest::addRow("a fraction") << line("\"length\":300000,\"bytes\":1.5") << false;
        // A valid JSON number, but far beyond the largest qint64 (about 9.2e18), so it cannot be
        // converted to a length.
        QTest::addRow("huge") << line("\"length\":1e300,\"bytes\":100") << false;
        QTest::addRow("not JSON") << QByteArray("ID3\x03garbage") << false;
    }
    void firstLine() {
        QFETCH(QByteArray, line);
        QFETCH(bool, read);
        // No accepted row gives -1, so a parse that left the count unset would fail the comparison
        // with 160000.
        qint64 bytes = -1;
        const std::optional<SongStart> start =
            SongCache::Store::parseStartHead(line, SongCache::Store::keyFor(kUrl), &bytes);
        // QCOMPARE leaves the function when it fails, so past this line `read` also tells whether
        // `start` may be dereferenced.
        QCOMPARE(start.has_value(), read);
        if (read) {
            QCOMPARE(start->url, kUrl);
            QCOMPARE(bytes, qint64(160000));
            QCOMPARE(start->totalLength, qint64(300000));
            // What is written reads back the same.
            SongStart written;
            written.url = start->url;
            written.totalLength = start->totalLength;
            written.etag = start->etag;
            written.bytes = QByteArray(160000, 'x');
            // The byte count is an optional result: null is passed where only the verdict matters.
            QVERIFY(SongCache::Store::parseStartHead(SongCache::Store::startHead(written),
                                                     SongCache::Store::keyFor(kUrl), nullptr));
        }
    }

    void whatIsKept_data() {
        QTest::addColumn<qint64>("songBytes");
        QTest::addColumn<qint64>("startBytes");
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<qint64>("kept"); // -1: none
        const QByteArray strong = "\"v1\"", weak = "W/\"v1\"", none;
        const QByteArray date = "Mon, 04 Jan 2027 10:00:00 GMT";
        const qint64 start = StartFetch::kStartBytes;
        //                                           song            start        mp3
        QTest::addRow("a start") << qint64(300000) << start << true << strong << none << start;
        // The start offered is the whole song. Keeping 49999 of 50000 bytes leaves it shorter than
        // its song, as its first line must say to be read back.
        QTest::addRow("a short song whole: all but its last byte")
            << qint64(50000) << qint64(50000) << true << strong << none << qint64(49999);
        QTest::addRow("named by its date")
            << qint64(300000) << qint64(1000) << true << none << date << qint64(1000);
        // A weak ETag does not name a version well enough by itself, as a later row shows, but it
        // does not spoil the date beside it. Both come back unchanged with the start.
        QTest::addRow("a weak ETag and a date")
            << qint64(300000) << qint64(1000) << true << weak << date << qint64(1000);
        QTest::addRow("no version named")
            << qint64(300000) << qint64(1000) << true << none << none << qint64(-1);
        QTest::addRow("only a weak ETag")
            << qint64(300000) << qint64(1000) << true << weak << none << qint64(-1);
        QTest::addRow("not MP3 (an error page)")
            << qint64(300000) << qint64(1000) << false << strong << none << qint64(-1);
        QTest::addRow("nothing") << qint64(300000) << qint64(0) << true << strong << none
                                 << qint64(-1);
    }
    void whatIsKept() {
        QFETCH(qint64, songBytes);
        QFETCH(qint64, startBytes);
        QFETCH(bool, mp3);
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(qint64, kept);
        // Declared before the cache, so it is destroyed after it and the folder outlives its user.
        // The cache's own subfolder does not exist yet when the cache is given its path.
        QTemporaryDir dir;
        SongCache cache(dir.path() + QStringLiteral("/cache"), SongCache::kDefaultCapBytes);
        // The `::` is needed: QFETCH has just declared a local songBytes, which hides the
        // function.
        QByteArray song = ::songBytes(songBytes);
        // Five bytes replace five, so the length stays right and the content alone makes this no
        // song.
        if (!mp3)
            song.replace(0, 5, "<html");
        QCOMPARE(cache.keepStart(startOf(song, startBytes, etag, lastModified)), kept >= 0);
        const std::optional<SongStart> start = cache.startOf(kUrl);
        QCOMPARE(start.has_value(), kept >= 0);
        // keepStart(), startOf() and hasStart() have to agree, whether the start was kept or
        // refused.
        QCOMPARE(cache.hasStart(kUrl), kept >= 0);
        if (start) {
            QCOMPARE(start->bytes, song.left(qsizetype(kept)));
            QCOMPARE(start->etag, etag);
            QCOMPARE(start->lastModified, lastModified);
            // The length stays the song's own even where the start was shortened: 50000 with 49999
            // bytes kept.
            QCOMPARE(start->totalLength, songBytes);
        }
    }

    // The first bytes of a song in its store, once the decoder took them
    // as MP3, and only of the version held.
    void startFromTheStore() {
        QTemporaryDir dir;
        SongCache cache(dir.path() + QStringLiteral("/cache"), SongCache::kDefaultCapBytes);
        const QByteArray song = songBytes(400000);
        const std::shared_ptr<SongFill> fill = cache.beginFill(kUrl);
        SongFill::Response response;
        response.totalLength = song.size();
        response.etag = "\"v1\"";
        fill->begin(response);
        fill->write(0, QByteArrayView(song).first(100000));
        // A start that cannot be given comes back as a SongStart with empty bytes, not as a
        // shorter piece.
        QVERIFY(fill->startOf(StartFetch::kStartBytes).bytes.isEmpty()); // not held yet
        fill->write(100000, QByteArrayView(song).sliced(100000, 100000));
        QVERIFY(fill->startOf(StartFetch::kStartBytes).bytes.isEmpty()); // not taken as MP3 yet
        // Confirmed last on purpose: no bytes arrive between the empty result above and the full
        // start below, so the confirmation alone makes the difference.
        fill->confirmMp3();
        const SongStart start = fill->startOf(StartFetch::kStartBytes);
        QCOMPARE(start.bytes, song.left(StartFetch::kStartBytes));
        QCOMPARE(start.url, kUrl);
        QCOMPARE(start.etag, QByteArray("\"v1\""));
        QCOMPARE(start.totalLength, song.size());

        // Two answers with no strong ETag to join them by (a resume that may
        // bring another song's bytes): no start of them.
        const QUrl other(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/4.mp3"));
        // A separate URL gives this case a fill of its own, untouched by the ETag and the
        // confirmation of the first.
        const std::shared_ptr<SongFill> joined = cache.beginFill(other);
        SongFill::Response dated;
        dated.totalLength = song.size();
        dated.lastModified = "Mon, 04 Jan 2027 10:00:00 GMT";
        joined->begin(dated);
        joined->write(0, QByteArrayView(song).first(100000));
        // The same date in both answers is not enough to join them, although a date alone names
        // the version of a start offered to keepStart().
        joined->begin(dated);
        joined->write(100000, QByteArrayView(song).sliced(100000, 100000));
        joined->confirmMp3();
        // Shows that the second answer did not discard the first one's bytes, so the empty start
        // below is due to the joining and not to bytes that are missing.
        QCOMPARE(joined->heldUntil(0), qint64(200000)); // held, to be played
        QVERIFY(joined->startOf(StartFetch::kStartBytes).bytes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeptStarts)
#include "tst_keptstarts.moc"
