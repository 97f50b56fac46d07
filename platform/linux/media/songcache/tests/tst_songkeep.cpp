// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Keeping a whole song: on the cache's worker, not on the thread that wrote
// its last byte, read on meanwhile; finished before the cache ends; and the
// cap counting the parts being written.

#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QUrl kUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/3.mp3"));
constexpr qint64 kSongBytes = 10000;

QUrl songUrl(int n) {
    return QUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/%1.mp3").arg(n));
}

QByteArray songBytes(int n) {
    QByteArray bytes(kSongBytes, Qt::Uninitialized);
    for (qint64 i = 0; i < kSongBytes; ++i)
        bytes[i] = char((i * 13 + n * 101) & 0xff);
    return bytes;
}

void beginWhole(SongFill& fill, qint64 length) {
    SongFill::Response response;
    response.totalLength = length;
    response.etag = "\"v1\"";
    fill.begin(response);
    fill.confirmMp3();
}

// The store kept busy on another thread (its lock held, as by a trim or a
// slow disk) until release(), or at most `limit` as a safety net: whether it
// was released, rather than given up waiting, tells a caller that blocked.
class BusyStore {
public:
    explicit BusyStore(std::mutex& storeMutex,
                       std::chrono::seconds limit = std::chrono::seconds(20))
        : m_thread([this, &storeMutex, limit] {
            std::unique_lock storeLock(storeMutex);
            std::unique_lock lock(m_mutex);
            m_held = true;
            m_changed.notify_all();
            m_releasedInTime = m_changed.wait_for(lock, limit, [this] { return m_release; });
        }) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    ~BusyStore() { release(); }
    // True when the lock was let go by release(), not by the safety net.
    bool release() {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
        return m_releasedInTime;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_release = false;
    bool m_releasedInTime = false;
    std::thread m_thread;
};

// Every byte `fill` holds, read back from the start.
QByteArray readAll(const SongFill& fill) {
    QByteArray bytes;
    for (QByteArray piece; !(piece = fill.read(bytes.size(), 4096)).isEmpty();)
        bytes += piece;
    return bytes;
}

// The songs' files in the folder, kept and being written, in bytes: what the
// cap bounds. (A record being written is a part too, of a few hundred bytes:
// the rows leave room for one.)
qint64 songBytesIn(const QString& dir) {
    qint64 total = 0;
    for (const QFileInfo& info : QDir(dir).entryInfoList(
             {QStringLiteral("*.mp3"), QStringLiteral("*.part")}, QDir::Files | QDir::Hidden))
        total += info.size();
    return total;
}

QStringList filesIn(const QString& dir) {
    QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeOne(QStringLiteral("CACHEDIR.TAG"));
    return files;
}

} // namespace

class TestSongKeep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The last byte's write hands the song over and returns while the store
    // is busy. Meanwhile every byte reads back, nothing more is taken, the
    // song is not yet kept and a new fill of it is this one; once the store
    // is free it is kept, and reads on from its own handle.
    void keepRunsOffTheWritersThread() {
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        auto store = std::make_shared<SongCache::Store>(dir, SongCache::kDefaultCapBytes);
        auto fill = std::make_shared<SongFill>(store, kUrl);
        const QByteArray song = songBytes(1);
        beginWhole(*fill, kSongBytes);
        fill->write(0, song.first(kSongBytes - 100));
        BusyStore busy(store->mutex);
        fill->write(kSongBytes - 100, song.sliced(kSongBytes - 100));
        QVERIFY(!fill->isKept());
        QCOMPARE(fill->room(), qint64(0));
        QCOMPARE(fill->heldUntil(0), kSongBytes);
        QCOMPARE(readAll(*fill), song);
        QCOMPARE(store->fillBeingKept(kUrl), fill);
        QVERIFY2(busy.release(), "the last write waited for the busy store");
        store->waitForWorker();
        QVERIFY(fill->isKept());
        QVERIFY(!store->fillBeingKept(kUrl));
        QCOMPARE(readAll(*fill), song);
        QFile kept(store->songPath(SongCache::Store::keyFor(kUrl)));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), song);
    }

    // The last owner of the store lets go while a keep waits for the store:
    // the keep completes before the store ends, the song whole with its
    // record and no part left, whether the fill or the cache went first.
    void keepInFlightCompletesAtTheEnd_data() {
        QTest::addColumn<bool>("fillLast");
        QTest::addRow("the fill dropped first") << false;
        QTest::addRow("the fill outlives the cache") << true;
    }
    void keepInFlightCompletesAtTheEnd() {
        QFETCH(bool, fillLast);
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        const QByteArray song = songBytes(2);
        {
            auto store = std::make_shared<SongCache::Store>(dir, SongCache::kDefaultCapBytes);
            auto fill = std::make_shared<SongFill>(store, kUrl);
            beginWhole(*fill, kSongBytes);
            fill->write(0, song.first(5000));
            BusyStore busy(store->mutex);
            fill->write(5000, song.sliced(5000));
            std::shared_ptr<void> first = fill, last = std::move(store);
            fill.reset();
            if (fillLast)
                std::swap(first, last);
            first.reset();
            std::thread end([&last] { last.reset(); });
            busy.release();
            end.join();
        }
        const QString key = SongCache::Store::keyFor(kUrl);
        QCOMPARE(filesIn(dir),
                 QStringList({key + QStringLiteral(".json"), key + QStringLiteral(".mp3")}));
        SongCache cache(dir, SongCache::kDefaultCapBytes);
        const std::optional<KeptSong> kept = cache.lookup(kUrl);
        QVERIFY(kept);
        QFile file(kept->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), song);
    }

    // Two songs written at once (11 and 12, a piece of each in turn) beside
    // kept songs: the folder never holds more than the cap. The songs played
    // longest ago go first, never the one last started from disk; where
    // nothing may go, the song that would pass the cap is held in memory
    // instead, whole all the same, and not kept.
    void capCountsSongsBeingWritten_data() {
        QTest::addColumn<QList<int>>("kept");     // kept first, in this order
        QTest::addColumn<QList<int>>("replayed"); // then started from disk
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QList<int>>("left"); // kept at the end
        constexpr qint64 slack = 500;         // room for a record being written
        QTest::addRow("room for both") << QList<int>{1, 2} << QList<int>{} << 4 * kSongBytes + slack
                                       << QList<int>{1, 2, 11, 12};
        QTest::addRow("the oldest goes") << QList<int>{1, 2, 3} << QList<int>{}
                                         << 4 * kSongBytes + slack << QList<int>{2, 3, 11, 12};
        QTest::addRow("the oldest played again stays")
            << QList<int>{1, 2, 3} << QList<int>{1} << 4 * kSongBytes + slack
            << QList<int>{1, 3, 11, 12};
        QTest::addRow("two go for two songs") << QList<int>{1, 2, 3} << QList<int>{}
                                              << 3 * kSongBytes + slack << QList<int>{3, 11, 12};
        QTest::addRow("the song started from disk is spared: one held in memory")
            << QList<int>{1} << QList<int>{1} << 2 * kSongBytes + slack << QList<int>{1, 12};
        QTest::addRow("nothing kept, no room for two: one held in memory")
            << QList<int>{} << QList<int>{} << kSongBytes * 3 / 2 + slack << QList<int>{11};
    }
    void capCountsSongsBeingWritten() {
        QFETCH(QList<int>, kept);
        QFETCH(QList<int>, replayed);
        QFETCH(qint64, cap);
        QFETCH(QList<int>, left);
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        SongCache cache(dir, cap);
        for (int n : kept) {
            QThread::msleep(5); // distinct play times
            const auto fill = cache.beginFill(songUrl(n));
            beginWhole(*fill, kSongBytes);
            fill->write(0, songBytes(n));
            cache.waitForKeeps();
        }
        for (int n : replayed) {
            QThread::msleep(5);
            cache.markPlayed(songUrl(n));
        }
        const std::vector<int> written{11, 12};
        std::vector<std::shared_ptr<SongFill>> fills;
        for (int n : written) {
            fills.push_back(cache.beginFill(songUrl(n)));
            beginWhole(*fills.back(), kSongBytes);
        }
        for (qint64 at = 0; at < kSongBytes; at += 1000)
            for (std::size_t i = 0; i < fills.size(); ++i) {
                fills[i]->write(at, songBytes(written[i]).sliced(at, 1000));
                const qint64 held = songBytesIn(dir);
                QVERIFY2(held <= cap, qPrintable(QStringLiteral("%1 bytes at %2 of song %3")
                                                     .arg(held)
                                                     .arg(at)
                                                     .arg(written[i])));
            }
        cache.waitForKeeps();
        for (std::size_t i = 0; i < fills.size(); ++i) {
            QCOMPARE(readAll(*fills[i]), songBytes(written[i]));
            QCOMPARE(fills[i]->isKept(), left.contains(written[i]));
        }
        for (int n : {1, 2, 3, 11, 12})
            QVERIFY2(cache.isKept(songUrl(n)) == left.contains(n), qPrintable(QString::number(n)));
        QVERIFY(songBytesIn(dir) <= cap);
    }
};

QTEST_GUILESS_MAIN(TestSongKeep)
#include "tst_songkeep.moc"
