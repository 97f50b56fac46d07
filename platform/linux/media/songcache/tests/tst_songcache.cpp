// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/byteranges.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songfill.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Ranges = QList<QPair<qint64, qint64>>;

// The scripts below spell this length out as 10000, so changing it means changing them too.
constexpr qint64 kSongBytes = 10000;

// The same seed gives the same bytes and another seed other bytes, so a test can tell two songs or
// two versions apart. The bytes are random, not MP3: the decoder's verdict is played by the D and
// N steps or by confirmMp3().
QByteArray songBytes(quint32 seed = 1) {
    // May stay uninitialized because the loop below writes every byte.
    QByteArray bytes(kSongBytes, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

const QUrl kUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/3.mp3"));

// songUrl(3) equals kUrl, so a test that uses both should pick another number for a second song.
QUrl songUrl(int n) {
    return QUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/%1.mp3").arg(n));
}

// Plays a script of what the network delivers into a fill:
//   R<offset>/<total or *>[:etag]  a response begins (the song from <offset>)
//   X                               a response that is no song (an error page)
//   W<a>-<b>                        bytes a to b (exclusive) of the song arrive
//   E<offset>                       the response ends normally at <offset>
//   D                               the decoder took the bytes as MP3
//   N                               the decoder found no MP3 in them
void run(SongFill& fill, const QString& script, const QByteArray& song) {
    // Steps are separated by spaces and carried out from left to right, so an ETag in a script
    // cannot contain a space.
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString args = step.mid(1);
        switch (step.at(0).toLatin1()) {
        case 'R': {
            // The colon is split off before the slash because a weak ETag has a slash of its own:
            // 0/10000:W/"v1" gives the place 0/10000 and the ETag W/"v1".
            const QStringList etagSplit = args.split(QLatin1Char(':'));
            const QStringList place = etagSplit[0].split(QLatin1Char('/'));
            SongFill::Response response;
            response.offset = place[0].toLongLong();
            // -1 stands for a length the server did not tell; the song's size is then known only
            // once the response ends.
            response.totalLength = place[1] == QLatin1String("*") ? -1 : place[1].toLongLong();
            // Without an ETag in the step the answer is version "v1", so plain R steps in one
            // script are resumes of the same version under a strong ETag.
            response.etag = etagSplit.size() > 1 ? etagSplit[1].toLatin1() : QByteArray("\"v1\"");
            fill.begin(response);
            break;
        }
        case 'X':
            fill.ignoreResponse();
            break;
        case 'W': {
            const QStringList ab = args.split(QLatin1Char('-'));
            const qint64 a = ab[0].toLongLong(), b = ab[1].toLongLong();
            // Bytes past the song's end stand for a server that sends too much.
            const QByteArray bytes =
                song.mid(a, b - a) + QByteArray(std::max<qint64>(0, b - kSongBytes), 'z');
            fill.write(a, bytes);
            break;
        }
        case 'E':
            fill.end(args.toLongLong());
            break;
        case 'D':
            fill.confirmMp3();
            break;
        case 'N':
            fill.giveUp("not an MP3 stream");
            break;
        default:
            // QFAIL records the failure and returns from run() alone; the test that called it goes
            // on to its own checks.
            QFAIL(qPrintable(QStringLiteral("bad step ") + step));
        }
    }
}

// The files in a cache folder besides its marker (CACHEDIR.TAG).
QStringList filesIn(const QString& dir) {
    // Hidden files are listed too, so a leftover whose name starts with a dot is not overlooked.
    QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // With the marker taken out, an empty list means that the cache holds neither songs nor parts.
    files.removeOne(QStringLiteral("CACHEDIR.TAG"));
    return files;
}

// Keeps song `url` whole in `cache` from one response.
void keepWhole(SongCache& cache, const QUrl& url, const QByteArray& song) {
    // Both %1 are replaced by the one arg(), giving "R0/10000 D W0-10000" for a song of 10000
    // bytes. No E step is needed, since the length is known and reached. The keeps have to be
    // waited for before the fill is asked whether it was kept.
    const auto fill = cache.beginFill(url);
    run(*fill, QStringLiteral("R0/%1 D W0-%1").arg(song.size()), song);
    cache.waitForKeeps();
    QVERIFY(fill->isKept());
}

} // namespace

// The tests drive a fill by hand, as the network and the decoder would, then look at the cache
// through lookup() and at the folder itself. Each test has its own temporary folder, so their
// order does not matter.
class TestSongCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void byteRanges_data() {
        QTest::addColumn<Ranges>("added");
        QTest::addColumn<Ranges>("merged");
        QTest::addColumn<bool>("coversFirst100");
        // Ranges include their first byte and exclude their last: {0, 40} ends where {40, 100}
        // begins, so they merge into one.
        QTest::addRow("in order, touching")
            << Ranges{{0, 40}, {40, 100}} << Ranges{{0, 100}} << true;
        QTest::addRow("out of order") << Ranges{{60, 100}, {0, 60}} << Ranges{{0, 100}} << true;
        QTest::addRow("overlapping a resume")
            << Ranges{{0, 70}, {50, 100}} << Ranges{{0, 100}} << true;
        // Byte 40 is in neither range, and this one missing byte keeps them apart and the first
        // 100 uncovered.
        QTest::addRow("a gap") << Ranges{{0, 40}, {41, 100}} << Ranges{{0, 40}, {41, 100}} << false;
        QTest::addRow("one bridging three")
            << Ranges{{10, 20}, {30, 40}, {50, 60}, {0, 100}} << Ranges{{0, 100}} << true;
        QTest::addRow("inside another") << Ranges{{0, 100}, {20, 30}} << Ranges{{0, 100}} << true;
        QTest::addRow("missing the first byte") << Ranges{{1, 100}} << Ranges{{1, 100}} << false;
        // A range whose ends are equal holds no byte, so it must not leave an entry behind.
        QTest::addRow("empty pieces") << Ranges{{5, 5}, {0, 0}} << Ranges{} << false;
        // The fourth piece closes the hole between 0-10 and 50-60, giving 0-60; the fifth then
        // joins that to 90-100.
        QTest::addRow("jumping back and ahead")
            << Ranges{{50, 60}, {0, 10}, {90, 100}, {10, 50}, {60, 90}} << Ranges{{0, 100}} << true;
    }
    void byteRanges() {
        QFETCH(Ranges, added);
        QFETCH(Ranges, merged);
        QFETCH(bool, coversFirst100);
        ByteRanges ranges;
        for (const auto& [a, b] : added)
            ranges.add(a, b);
        Ranges got;
        // The expected lists are in ascending order, so this compares the order of the merged
        // ranges as well as their bounds.
        for (const auto& [a, b] : ranges.ranges())
            got.append({a, b});
        QCOMPARE(got, merged);
        QCOMPARE(ranges.covers(0, 100), coversFirst100);
    }

    // What arrives from the network, and whether the song ends up kept:
    // only when every byte of its length is there.
    void fills_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("kept");
        QTest::addRow("whole, in pieces") << "R0/10000 D W0-4000 W4000-10000" << true;
        QTest::addRow("one byte short") << "R0/10000 D W0-9999" << false;
        // An answer that ends early does not shorten the song: the length it announced, 10000,
        // still has to be reached.
        QTest::addRow("one byte short, then the end") << "R0/10000 D W0-9999 E9999" << false;
        QTest::addRow("cut, resumed by range")
            << "R0/10000 D W0-4000 R4000/10000 W4000-10000" << true;
        // Bytes 3000 to 6000 arrive twice, and an overlap is no obstacle to keeping the song.
        QTest::addRow("resumed from an earlier byte")
            << "R0/10000 D W0-6000 R3000/10000 W3000-10000" << true;
        QTest::addRow("resumed mid-song, the start never fetched")
            << "R5000/10000 D W5000-10000" << false;
        // The pieces may come in either order. Both answers bear the default strong ETag, so they
        // count as one version.
        QTest::addRow("resumed mid-song, then the start")
            << "R5000/10000 D W5000-10000 R0/10000 W0-5000" << true;
        // Bytes 4000 to 4099 never arrive, although the last byte of the song does.
        QTest::addRow("resumed past a gap")
            << "R0/10000 D W0-4000 R4100/10000 W4100-10000" << false;
        // The end supplies the length that the response left open: ended at 10000 with 10000 bytes
        // held, the song is whole.
        QTest::addRow("no length, ended") << "R0/* D W0-10000 E10000" << true;
        // All the bytes are there, but nothing has said that the song stops at 10000.
        QTest::addRow("no length, not ended") << "R0/* D W0-10000" << false;
        QTest::addRow("no length, cut and resumed, ended")
            << "R0/* D W0-3000 R3000/* W3000-10000 E10000" << true;
        // The first 6000 bytes belong to "v1" and do not count for "v2", which holds just 6000 to
        // 10000.
        QTest::addRow("new version mid-way: refilled from its own bytes")
            << "R0/10000 D W0-6000 R6000/10000:\"v2\" D W6000-10000" << false;
        QTest::addRow("new version, fetched whole")
            << "R0/10000 D W0-6000 R0/10000:\"v2\" D W0-10000" << true;
        // The bytes run 1000 past the announced 9000, so the answer contradicts itself and nothing
        // is kept.
        QTest::addRow("more bytes than the length") << "R0/9000 D W0-10000" << false;
        // After X the bytes belong to no song and are ignored until another response begins, so
        // the song stays at 4000 bytes.
        QTest::addRow("an error page between") << "R0/10000 D W0-4000 X W4000-10000" << false;
        QTest::addRow("error page, then a resume")
            << "R0/10000 D W0-4000 X W4000-5000 R4000/10000 W4000-10000" << true;
        // Only what the decoder took as MP3 is kept: a page or a compressed
        // body that came whole is not, and leaves no part behind.
        QTest::addRow("whole, never taken as MP3") << "R0/10000 W0-10000 E10000" << false;
        // The confirmation may come after the last byte: whichever of the two comes last completes
        // the song.
        QTest::addRow("whole, then taken as MP3") << "R0/10000 W0-10000 E10000 D" << true;
        QTest::addRow("whole, no MP3 in it") << "R0/10000 W0-10000 E10000 N" << false;
        // Giving up is final for the fill: a later confirmation and the remaining bytes do not
        // bring it back.
        QTest::addRow("no MP3 in it, then taken as MP3")
            << "R0/10000 W0-4000 N D W4000-10000" << false;
        // Differs from the row that is kept in having no second D: a new version has to be
        // confirmed anew, even when all of its bytes arrive.
        QTest::addRow("new version: the old one's decoding does not count")
            << "R0/10000 D W0-6000 R0/10000:\"v2\" W0-10000 E10000" << false;
        QTest::addRow("a resume of the same version: still MP3")
            << "R0/10000 D W0-4000 R4000/10000 W4000-10000 E10000" << true;
        // The second answer brings the song from its first byte to its last, so nothing has to be
        // joined, and the earlier confirmation still holds.
        QTest::addRow("the same version whole again, no strong ETag: still MP3")
            << "R0/10000:W/\"v1\" D W0-4000 R0/10000:W/\"v1\" W0-10000" << true;
    }
    void fills() {
        QFETCH(QString, script);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        SongCache cache(dir.path(), SongCache::kDefaultCapBytes);
        const QByteArray song = songBytes();
        {
            // The inner scope lets go of the fill before the folder is examined. A fill that is
            // still alive may have its part file there, which would spoil the check that nothing
            // is left behind.
            const auto fill = cache.beginFill(kUrl);
            run(*fill, script, song);
            // Has to come before isKept() and lookup(), which would otherwise be asked while a
            // keep may still be going on.
            cache.waitForKeeps();
            QCOMPARE(fill->isKept(), kept);
        }
        const std::optional<KeptSong> found = cache.lookup(kUrl);
        QCOMPARE(found.has_value(), kept);
        if (kept) {
            QFile file(found->path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), song);
            QCOMPARE(found->length, kSongBytes);
            QVERIFY(!found->etag.isEmpty());
            // Also shows that the part file is gone once the song has been kept.
            QCOMPARE(filesIn(dir.path()).size(), 2); // the song and its record
        } else {
            QCOMPARE(filesIn(dir.path()), QStringList()); // no part left behind
        }
    }

    // A song cut mid-way and resumed by range, the resume bringing another
    // song's bytes: the two answers make one file only under one strong
    // ETag. Otherwise nothing is kept, until one answer brings it all.
    void splicedAnswersAreKeptOnlyUnderOneStrongEtag_data() {
        QTest::addColumn<QByteArray>("firstEtag");
        QTest::addColumn<QByteArray>("resumeEtag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<bool>("joined");
        QTest::addRow("no validators") << QByteArray() << QByteArray() << QByteArray() << false;
        QTest::addRow("Last-Modified only")
            << QByteArray() << QByteArray() << QByteArray("Mon, 14 Dec 2026 09:00:00 GMT") << false;
        // Equal weak ETags promise equivalent content, not identical bytes, so they cannot vouch
        // for a splice.
        QTest::addRow("weak ETag")
            << QByteArray("W/\"v1\"") << QByteArray("W/\"v1\"") << QByteArray() << false;
        // Equal on both sides, but an ETag has to be in double quotes, so this one does not count
        // as strong.
        QTest::addRow("ETag without quotes")
            << QByteArray("v1") << QByteArray("v1") << QByteArray() << false;
        QTest::addRow("strong, then none")
            << QByteArray("\"v1\"") << QByteArray() << QByteArray() << false;
        QTest::addRow("one strong ETag")
            << QByteArray("\"v1\"") << QByteArray("\"v1\"") << QByteArray() << true;
    }
    void splicedAnswersAreKeptOnlyUnderOneStrongEtag() {
        QFETCH(QByteArray, firstEtag);
        QFETCH(QByteArray, resumeEtag);
        QFETCH(QByteArray, lastModified);
        QFETCH(bool, joined);
        QTemporaryDir dir;
        SongCache cache(dir.path(), SongCache::kDefaultCapBytes);
        const QByteArray mine = songBytes(1), other = songBytes(2);
        const auto fill = cache.beginFill(kUrl);
        // Confirms every answer as MP3, so a refusal below can come only from how the answers are
        // joined.
        const auto answer = [&](qint64 offset, const QByteArray& etag) {
            SongFill::Response response;
            response.offset = offset;
            response.totalLength = kSongBytes;
            response.etag = etag;
            response.lastModified = lastModified;
            fill->begin(response);
            fill->confirmMp3(); // each answer's bytes decode as MP3
        };
        // Bytes 0 to 4000 come from one song and 4000 to 10000 from another. The ranges cover the
        // whole length, so the ETags alone decide.
        answer(0, firstEtag);
        fill->write(0, mine.first(4000));
        answer(4000, resumeEtag);
        fill->write(4000, other.sliced(4000));
        fill->end(kSongBytes);
        cache.waitForKeeps();
        QCOMPARE(fill->isKept(), joined);
        // The refusal does not end the fill: the same one starts over at offset 0. Even the rows
        // without an ETag are kept now, since a single answer needs no validator to join it to
        // another.
        if (!joined) {
            QVERIFY(!cache.lookup(kUrl));
            // The song whole in one answer is kept, every byte its own.
            answer(0, resumeEtag);
            fill->write(0, mine);
            fill->end(kSongBytes);
            cache.waitForKeeps();
            QVERIFY(fill->isKept());
        }
        const std::optional<KeptSong> kept = cache.lookup(kUrl);
        QVERIFY(kept);
        QFile file(kept->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Under one strong ETag the mixed file is what is expected: the server vouched for the
        // bytes being one version, and the cache takes its word.
        QCOMPARE(file.readAll(), joined ? mine.first(4000) + other.sliced(4000) : mine);
    }

    // A kept song changed behind the cache's back is dropped at the next
    // lookup, quietly, and nothing of it is played.
    void damagedFilesAreDropped_data() {
        QTest::addColumn<QString>("damage");
        QTest::addRow("made shorter") << "truncate";
        QTest::addRow("made longer") << "append";
        QTest::addRow("changed in place") << "overwrite";
        QTest::addRow("song file gone") << "remove-song";
        QTest::addRow("record unreadable") << "garble-record";
        QTest::addRow("record gone") << "remove-record";
    }
    void damagedFilesAreDropped() {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        SongCache cache(dir.path(), SongCache::kDefaultCapBytes);
        keepWhole(cache, kUrl, songBytes());
        const std::optional<KeptSong> kept = cache.lookup(kUrl);
        QVERIFY(kept);
        // The record lies beside the song under the same name with another ending. The path is
        // copied first because replace() changes the string it is called on.
        const QString record =
            QString(kept->path).replace(QLatin1String(".mp3"), QLatin1String(".json"));
        QThread::msleep(20); // a modification time the record cannot hold by chance
        if (damage == QLatin1String("truncate")) {
            QVERIFY(QFile::resize(kept->path, kSongBytes / 2));
        } else if (damage == QLatin1String("append") || damage == QLatin1String("overwrite")) {
            // Append makes the file seven bytes longer. ReadWrite does not truncate, so it changes
            // the first seven bytes and leaves the size at 10000; the modification time then has
            // to give the change away. The file is closed at the end of this block, before the
            // cache is asked.
            QFile file(kept->path);
            QVERIFY(file.open(damage == QLatin1String("append") ? QIODevice::Append
                                                                : QIODevice::ReadWrite));
            file.write("changed");
        } else if (damage == QLatin1String("remove-song")) {
            QVERIFY(QFile::remove(kept->path));
        } else if (damage == QLatin1String("garble-record")) {
            QFile file(record);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // JSON cut off after a key, as a half-written record would be.
            file.write("{\"url\": ");
        } else {
            QVERIFY(QFile::remove(record));
        }
        QVERIFY(!cache.isKept(kUrl));
        QVERIFY(!cache.lookup(kUrl));
        // Damage to either file removes both: no song stays without its record, and no record
        // without its song.
        QCOMPARE(filesIn(dir.path()), QStringList());
        // Fetched again, it is kept again.
        keepWhole(cache, kUrl, songBytes(2));
        // The damaged copy leaves nothing behind that would keep the same URL from being kept
        // again.
        QVERIFY(cache.lookup(kUrl));
    }

    // The cap: the songs played longest ago go first; a song larger than the
    // whole cache is not kept at all.
    void capEvictsLeastRecentlyPlayed_data() {
        QTest::addColumn<QList<int>>("playOrder"); // songs kept (or played again), in order
        QTest::addColumn<QList<int>>("left");
        QTest::addRow("the oldest goes") << QList<int>{1, 2, 3, 4} << QList<int>{2, 3, 4};
        // The second 1 is a replay, which makes song 2 the one played longest ago when song 4
        // needs room.
        QTest::addRow("played again, it stays") << QList<int>{1, 2, 3, 1, 4} << QList<int>{1, 3, 4};
        QTest::addRow("under the cap, all stay") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
    }
    void capEvictsLeastRecentlyPlayed() {
        QFETCH(QList<int>, playOrder);
        QFETCH(QList<int>, left);
        QTemporaryDir dir;
        // Three songs take 30000 of the 30100 bytes; a fourth would bring them to 40000, so one
        // has to go.
        SongCache cache(dir.path(), 3 * kSongBytes + 100);
        for (int n : playOrder) {
            QThread::msleep(5); // distinct play times
            // A song still in the cache is marked as played; one that is not there is fetched
            // whole.
            if (cache.lookup(songUrl(n)))
                cache.markPlayed(songUrl(n));
            else
                keepWhole(cache, songUrl(n), songBytes(quint32(n)));
        }
        // Goes through all four numbers, so songs that had to go, or were never fetched, are
        // checked as well as those left.
        for (int n = 1; n <= 4; ++n)
            QVERIFY2(cache.isKept(songUrl(n)) == left.contains(n), qPrintable(QString::number(n)));
        // Two files for each song left: an evicted song takes its record with it.
        QCOMPARE(filesIn(dir.path()).size(), 2 * left.size());
    }

    void songLargerThanTheCapIsNotKept() {
        QTemporaryDir dir;
        // One byte too small for the song. The script is otherwise one that gets kept, whole and
        // taken as MP3, so the size alone is the reason.
        SongCache cache(dir.path(), kSongBytes - 1);
        const auto fill = cache.beginFill(kUrl);
        run(*fill, QStringLiteral("R0/10000 D W0-10000"), songBytes());
        cache.waitForKeeps();
        QVERIFY(!fill->isKept());
        QVERIFY(!cache.isKept(kUrl));
    }

    // A newer copy replaces the kept one only once whole; until then, and if
    // it never completes, the kept one plays.
    void newCopyReplacesOnlyWhenWhole() {
        QTemporaryDir dir;
        SongCache cache(dir.path(), SongCache::kDefaultCapBytes);
        const QByteArray v1 = songBytes(1), v2 = songBytes(2);
        keepWhole(cache, kUrl, v1);
        auto fill = cache.beginFill(kUrl);
        // Half of the new version is held at this point, and lookup() must still give the old one.
        run(*fill, QStringLiteral("R0/10000:\"v2\" D W0-5000"), v2);
        QCOMPARE(cache.lookup(kUrl)->etag, QByteArray("\"v1\""));
        // Drops the unfinished fill, as when a download is abandoned; the kept song must survive
        // that too.
        fill.reset();
        QCOMPARE(cache.lookup(kUrl)->etag, QByteArray("\"v1\""));
        fill = cache.beginFill(kUrl);
        run(*fill, QStringLiteral("R0/10000:\"v2\" D W0-10000"), v2);
        cache.waitForKeeps();
        const std::optional<KeptSong> kept = cache.lookup(kUrl);
        QCOMPARE(kept->etag, QByteArray("\"v2\""));
        QFile file(kept->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The ETag and the bytes have to change together: a new record over old bytes would pass
        // the ETag check alone.
        QCOMPARE(file.readAll(), v2);
    }

    // A program killed mid-download leaves its part file; it is never taken
    // for the song, and the next trim removes it (a live program's stays).
    void partsOfEndedProgramsAreRemoved() {
        QTemporaryDir dir;
        SongCache cache(dir.path(), SongCache::kDefaultCapBytes);
        const pid_t child = fork();
        if (child == 0) {
            // The child opens the folder through a cache of its own, as a second running program
            // would.
            SongCache childCache(dir.path(), SongCache::kDefaultCapBytes);
            auto fill = childCache.beginFill(kUrl);
            run(*fill, QStringLiteral("R0/10000 W0-5000"), songBytes());
            _exit(0); // no destructor runs: as if killed
        }
        int status = 0;
        // Waits until the child has ended and is reaped, so its process id no longer belongs to a
        // running program when trim() comes to its part file.
        QCOMPARE(waitpid(child, &status, 0), child);
        QCOMPARE(filesIn(dir.path()).size(), 1);
        QVERIFY(filesIn(dir.path()).first().endsWith(QLatin1String(".part")));
        // This fill stays alive through the trim, and its part belongs to the running process. It
        // is for another song, so the lookup of kUrl below concerns the child's part alone.
        const auto ours = cache.beginFill(songUrl(9));
        run(*ours, QStringLiteral("R0/10000 W0-5000"), songBytes());
        QVERIFY(!cache.lookup(kUrl));
        cache.trim();
        const QStringList left = filesIn(dir.path());
        QCOMPARE(left.size(), 1);
        // A part's file name holds the id of the process writing it between two dots, such as
        // .4321. for process 4321. The file left must bear this process's id, not the child's.
        QVERIFY(
            left.first().contains(QLatin1Char('.') + QString::number(getpid()) + QLatin1Char('.')));
    }

    void capFromEnvironment_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("cap");
        QTest::addRow("unset") << QByteArray() << SongCache::kDefaultCapBytes;
        QTest::addRow("a number") << QByteArray("700000") << qint64(700000);
        QTest::addRow("not a number") << QByteArray("lots") << SongCache::kDefaultCapBytes;
        QTest::addRow("negative") << QByteArray("-5") << SongCache::kDefaultCapBytes;
    }
    void capFromEnvironment() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, cap);
        // The null value of the first row means that the variable is not set at all, which differs
        // from setting it to an empty text.
        if (value.isNull())
            qunsetenv("TUNVELO_CACHE_MAX_BYTES");
        else
            qputenv("TUNVELO_CACHE_MAX_BYTES", value);
        QCOMPARE(SongCache::capFromEnvironment(), cap);
        // The environment belongs to the whole process, so the variable is taken out again before
        // another row or test runs.
        qunsetenv("TUNVELO_CACHE_MAX_BYTES");
    }
};

QTEST_GUILESS_MAIN(TestSongCache)
#include "tst_songcache.moc"
