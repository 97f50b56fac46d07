// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A song being written to the cache: the cap holds while it arrives, a
// refused resume at its end tells its length, parts of programs that ended go
// at start, a write that fails says why, and what does not start as MP3 is
// not taken for a song fetched in the background.

#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songfill.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Files = std::map<QString, QByteArray>; // name -> content

const QUrl kUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/3.mp3"));
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

QUrl songUrl(int n) {
    return QUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/%1.mp3").arg(n));
}

void writeFiles(const QString& dir, const Files& files) {
    QVERIFY(QDir().mkpath(dir));
    for (const auto& [name, content] : files) {
        QFile file(dir + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
}

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray song(qint64 size, char fill = 's') {
    return QByteArray(size, fill);
}

// One step of what reaches a song's store, for the table below.
struct StoreStep {
    enum Kind { Answer, Bytes, Release } kind;
    qint64 offset = 0;
    qint64 size = 0;    // Bytes: how many; Answer: the song's whole length
    QByteArray version; // Answer: its ETag ("W/..." is weak), or "lm:<date>"
};

// What held byte `at` of a version is, so that bytes read back can be told
// from another version's or another place's.
char patternAt(qint64 at, const QByteArray& version) {
    return char((at * 7 + qHash(version)) & 0xff);
}

QByteArray patternOf(qint64 offset, qint64 size, const QByteArray& version) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = patternAt(offset + i, version);
    return bytes;
}

using Held = QList<QPair<qint64, qint64>>; // (at, heldUntil(at))

} // namespace

Q_DECLARE_METATYPE(QList<StoreStep>)
Q_DECLARE_METATYPE(Held)

namespace {} // namespace

class TestSongFill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What the store holds, span by span: bytes read back are the ones that
    // came, at their places, of one version; a hole stays a hole; another
    // version empties the store; a weak validator holds bytes for playing;
    // the disk or, where the cache cannot take the song, bounded memory.
    void heldSpans_data() {
        QTest::addColumn<QList<StoreStep>>("steps");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<Held>("held");
        QTest::addColumn<int>("generation");
        QTest::addColumn<bool>("onDisk"); // a part file in the folder
        using S = StoreStep;
        const QByteArray v1 = "\"v1\"", v2 = "\"v2\"";
        const qint64 big = 1000000;
        QTest::addRow("one answer, in pieces")
            << QList<S>{{S::Answer, 0, 1000, v1}, {S::Bytes, 0, 400, {}}, {S::Bytes, 400, 300, {}}}
            << big << Held{{0, 700}, {100, 700}, {700, 700}, {999, 999}} << 0 << true;
        QTest::addRow("a hole stays a hole")
            << QList<S>{{S::Answer, 0, 1000, v1},
                        {S::Bytes, 0, 200, {}},
                        {S::Answer, 500, 1000, v1},
                        {S::Bytes, 500, 200, {}}}
            << big << Held{{0, 200}, {200, 200}, {499, 499}, {500, 700}} << 0 << true;
        QTest::addRow("the hole filled later")
            << QList<S>{{S::Answer, 0, 1000, v1},   {S::Bytes, 0, 200, {}},
                        {S::Answer, 500, 1000, v1}, {S::Bytes, 500, 500, {}},
                        {S::Answer, 200, 1000, v1}, {S::Bytes, 200, 300, {}}}
            << big << Held{{0, 1000}} << 0 << true;
        QTest::addRow("another version empties it")
            << QList<S>{{S::Answer, 0, 1000, v1},
                        {S::Bytes, 0, 600, {}},
                        {S::Answer, 0, 1200, v2},
                        {S::Bytes, 0, 100, {}}}
            << big << Held{{0, 100}, {100, 100}, {500, 500}} << 1 << true;
        QTest::addRow("joined on a weak validator, for playing")
            << QList<S>{{S::Answer, 0, 1000, "lm:Mon, 04 Jan 2027 09:00:00 GMT"},
                        {S::Bytes, 0, 300, {}},
                        {S::Answer, 300, 1000, "lm:Mon, 04 Jan 2027 09:00:00 GMT"},
                        {S::Bytes, 300, 300, {}}}
            << big << Held{{0, 600}} << 0 << true;
        QTest::addRow("larger than the cache: in memory")
            << QList<S>{{S::Answer, 0, 5000, v1},
                        {S::Bytes, 0, 3000, {}},
                        {S::Bytes, 3000, 1000, {}}}
            << qint64(1000) << Held{{0, 4000}, {4000, 4000}} << 0 << false;
        QTest::addRow("in memory, with a hole")
            << QList<S>{{S::Answer, 0, 5000, v1},
                        {S::Bytes, 0, 1000, {}},
                        {S::Answer, 3000, 5000, v1},
                        {S::Bytes, 3000, 1000, {}},
                        {S::Bytes, 500, 1000, {}}} // overlaps what is held
            << qint64(1000) << Held{{0, 1500}, {1500, 1500}, {3000, 4000}} << 0 << false;
        // Memory is bounded: once full, what the reader has had goes first,
        // as much of it as room is needed for.
        constexpr qint64 mib = 1024 * 1024;
        QList<S> fullMemory{{S::Answer, 0, 64 * mib, v1}};
        for (qint64 at = 0; at < SongFill::kMemoryBytes; at += mib)
            fullMemory << S{S::Bytes, at, mib, {}};
        fullMemory << S{S::Release, 2 * mib, 0, {}} << S{S::Bytes, SongFill::kMemoryBytes, mib, {}};
        QTest::addRow("memory full: the bytes played go first")
            << fullMemory << qint64(1000) << Held{{0, 0}, {mib, SongFill::kMemoryBytes + mib}} << 0
            << false;
    }
    void heldSpans() {
        QFETCH(QList<StoreStep>, steps);
        QFETCH(qint64, cap);
        QFETCH(Held, held);
        QFETCH(int, generation);
        QFETCH(bool, onDisk);
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        SongCache cache(dir, cap);
        const auto store = cache.beginFill(kUrl);
        QByteArray version;
        for (const StoreStep& step : steps) {
            switch (step.kind) {
            case StoreStep::Answer: {
                SongFill::Response response;
                response.offset = step.offset;
                response.totalLength = step.size;
                if (step.version.startsWith("lm:"))
                    response.lastModified = step.version.mid(3);
                else
                    response.etag = step.version;
                version = step.version;
                store->begin(response);
                break;
            }
            case StoreStep::Bytes:
                store->write(step.offset, patternOf(step.offset, step.size, version));
                break;
            case StoreStep::Release:
                store->release(step.offset);
                break;
            }
        }
        for (const auto& [at, until] : held) {
            QCOMPARE(store->heldUntil(at), until);
            // What is read back is what came there, of the last version.
            qint64 read = at;
            while (read < until) {
                const QByteArray bytes = store->read(read, 64 * 1024);
                QVERIFY2(!bytes.isEmpty(), qPrintable(QString::number(read)));
                QVERIFY(bytes == patternOf(read, bytes.size(), version));
                read += bytes.size();
            }
            QCOMPARE(read, until);
            QVERIFY(store->read(until, 1).isEmpty());
        }
        QCOMPARE(store->generation(), generation);
        QCOMPARE(store->validator(), version.startsWith("lm:") ? version.mid(3) : version);
        const bool part = QDir(dir).exists() &&
                          !QDir(dir).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty();
        QCOMPARE(part, onDisk);
        QVERIFY(store->room() > 0);
    }

    // A song kept whole is still read from its file; given up (not a song),
    // nothing is held and nothing stays on disk.
    void keptSongsReadOnAndGivenUpHoldNothing() {
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        SongCache cache(dir, 1000000);
        const auto kept = cache.beginFill(kUrl);
        SongFill::Response response;
        response.totalLength = 5000;
        response.etag = "\"v1\"";
        kept->begin(response);
        kept->confirmMp3();
        kept->write(0, patternOf(0, 5000, "\"v1\""));
        cache.waitForKeeps();
        QVERIFY(kept->isKept());
        QVERIFY(kept->isComplete());
        QCOMPARE(kept->read(1000, 100), patternOf(1000, 100, "\"v1\""));

        const auto page = cache.beginFill(songUrl(4));
        page->begin(response);
        page->write(0, patternOf(0, 3000, "\"v1\""));
        page->giveUp("not an MP3 stream");
        QCOMPARE(page->heldUntil(0), qint64(0));
        QVERIFY(page->read(0, 10).isEmpty());
        QVERIFY(QDir(dir).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    }

    // The cap holds while a song arrives: the part never grows past it, and
    // a song whose length says it cannot fit is not written at all.
    void capHoldsWhileWriting_data() {
        QTest::addColumn<qint64>("announced"); // -1: no Content-Length
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<bool>("kept");
        QTest::addRow("endless, no length") << qint64(-1) << qint64(300000) << false;
        QTest::addRow("310 bytes over, no length") << qint64(-1) << qint64(100310) << false;
        QTest::addRow("310 bytes over, told") << qint64(100310) << qint64(100310) << false;
        QTest::addRow("exactly the cap") << qint64(100000) << qint64(100000) << true;
        QTest::addRow("exactly the cap, no length") << qint64(-1) << qint64(100000) << true;
    }
    void capHoldsWhileWriting() {
        QFETCH(qint64, announced);
        QFETCH(qint64, sent);
        QFETCH(bool, kept);
        constexpr qint64 cap = 100000;
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        SongCache cache(dir, cap);
        const auto fill = cache.beginFill(kUrl);
        SongFill::Response response;
        response.totalLength = announced;
        response.etag = "\"v1\"";
        fill->begin(response);
        fill->confirmMp3();
        qint64 largest = 0;
        for (qint64 at = 0; at < sent; at += 1000) {
            fill->write(at, song(std::min<qint64>(1000, sent - at)));
            for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files))
                largest = std::max(largest, info.size());
            if (announced > cap)
                QVERIFY2(!QDir(dir).exists() || filesIn(dir).size() <= 1, "nothing written");
        }
        fill->end(sent);
        cache.waitForKeeps();
        QVERIFY2(largest <= cap, qPrintable(QString::number(largest)));
        QCOMPARE(fill->isKept(), kept);
        QCOMPARE(cache.isKept(kUrl), kept);
    }

    // A Content-Length larger than the body: every byte came, and a resume
    // from the end was refused (416) with the song's real length. The song
    // is kept at that length, unless it is not what came (since replaced on
    // the server by another length) or exceeds what was announced.
    void refusedResumeAtTheEndTellsTheLength_data() {
        QTest::addColumn<qint64>("length"); // from the 416's Content-Range
        QTest::addColumn<bool>("kept");
        QTest::addRow("what came") << qint64(50000) << true;
        QTest::addRow("shorter than what came") << qint64(40000) << false;
        QTest::addRow("longer than announced") << qint64(60000) << false;
    }
    void refusedResumeAtTheEndTellsTheLength() {
        QFETCH(qint64, length);
        QFETCH(bool, kept);
        QTemporaryDir home;
        SongCache cache(home.path() + QStringLiteral("/tunvelo"), 1000000);
        const auto fill = cache.beginFill(kUrl);
        SongFill::Response response;
        response.totalLength = 50310; // announced, 310 bytes more than sent
        response.etag = "\"v1\"";
        fill->begin(response);
        fill->confirmMp3();
        fill->write(0, song(50000));
        QVERIFY(!fill->isKept());
        fill->ignoreResponse(); // the 416 itself
        fill->endsAt(length);
        cache.waitForKeeps();
        QCOMPARE(fill->isKept(), kept);
        QCOMPARE(cache.isKept(kUrl), kept);
    }

    // Parts left by programs that ended are removed at start, off the
    // caller's thread; a part its writer still holds stays, whatever the
    // process id in its name.
    void cleanUpAtStartRemovesAbandonedParts() {
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        SongCache cache(dir, SongCache::kDefaultCapBytes);
        const auto ours = cache.beginFill(songUrl(1));
        SongFill::Response response;
        ours->begin(response);
        ours->write(0, song(500));
        const pid_t child = fork();
        if (child == 0) {
            SongCache childCache(dir, SongCache::kDefaultCapBytes);
            auto fill = childCache.beginFill(kUrl);
            fill->begin(SongFill::Response{});
            fill->write(0, song(500));
            _exit(0); // no destructor runs: as if killed
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // A killed program's part whose process id is alive again (ours).
        writeFiles(dir, {{kKey + QStringLiteral(".") + QString::number(getpid()) +
                              QStringLiteral(".99.part"),
                          "stale"}});
        QCOMPARE(filesIn(dir).size(), qsizetype(4));
        SongCache restarted(dir, SongCache::kDefaultCapBytes);
        restarted.cleanUpInBackground();
        QTRY_COMPARE(filesIn(dir).size(), qsizetype(2)); // the marker and the part being written
        ours->write(500, song(500));
        ours->end(1000);
        ours->confirmMp3();
        cache.waitForKeeps();
        QVERIFY(ours->isKept());
    }

    // The first bytes of a song fetched in the background (a kept song
    // changed on the server), which no decoder hears before it is kept.
    void startsAsMp3_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("mp3");
        QTest::addRow("ID3v2.3 tag") << QByteArray("ID3\x03\x00", 5) << true;
        QTest::addRow("ID3v2.4 tag") << QByteArray("ID3\x04\x00", 5) << true;
        QTest::addRow("ID3, no such version") << QByteArray("ID3\x09\x00", 5) << false;
        QTest::addRow("MPEG-1 layer III frame") << QByteArray("\xff\xfb\x90\x64", 4) << true;
        QTest::addRow("MPEG-2 layer III frame") << QByteArray("\xff\xf3\x64\xc4", 4) << true;
        QTest::addRow("reserved version") << QByteArray("\xff\xeb\x90\x64", 4) << false;
        QTest::addRow("reserved layer") << QByteArray("\xff\xf9\x90\x64", 4) << false;
        QTest::addRow("bad bit rate") << QByteArray("\xff\xfb\xf0\x64", 4) << false;
        QTest::addRow("gzip body") << QByteArray("\x1f\x8b\x08\x00", 4) << false;
        QTest::addRow("HTML page") << QByteArray("<!DOCTYPE html>") << false;
        QTest::addRow("too short to tell") << QByteArray("ID3") << false;
        QTest::addRow("empty") << QByteArray() << false;
    }
    void startsAsMp3() {
        QFETCH(QByteArray, head);
        QFETCH(bool, mp3);
        QCOMPARE(SongFill::startsAsMp3(head), mp3);
    }

    // A write that fails says why, in the system's words.
    void writeFailureSaysWhy() {
        QTemporaryDir home;
        SongCache cache(home.path() + QStringLiteral("/tunvelo"), SongCache::kDefaultCapBytes);
        const auto fill = cache.beginFill(kUrl);
        fill->begin(SongFill::Response{});
        static QStringList messages;
        messages.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("tunvelo.cache.info=true"));
        const QtMessageHandler old = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
        // A file size limit fails the write as a full disk would (EFBIG
        // instead of ENOSPC), through the same path.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const rlimit limit{1000, saved.rlim_max};
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        fill->write(0, song(5000));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldSignal);
        qInstallMessageHandler(old);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!fill->isKept());
        const QString said = messages.join(QLatin1Char('\n'));
        QVERIFY2(said.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestSongFill)
#include "tst_songfill.moc"
