// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/cachefolder.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Kind = cachefolder::FileKind;
using Files = std::map<QString, QByteArray>; // name -> content

// Equals songUrl(3), so tests that play songs 1, 2 or 7 never touch this one by accident, and the
// record tests use song 4 as the URL that must not match.
const QUrl kUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/3.mp3"));
// Forty lowercase hex digits, the shape of a key from keyOf, but a fixed text that no test ties to
// a URL. It serves where only the form of a name matters.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

QUrl songUrl(int n) {
    return QUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/%1.mp3").arg(n));
}

// SHA-1 gives 20 bytes, so the key is 40 lowercase hex digits. It has to agree with the cache's
// own naming: tests put files on disk under this key and then expect lookup to find them, and
// parseMeta checks a record's URL against it.
QString keyOf(const QUrl& url) {
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex());
}

// The user's own files, named as a cache might name things.
const Files kUserFiles{
    {QStringLiteral("my-own-song.mp3"), "ID3 the user's song"},
    {QStringLiteral("playlist.json"), "{\"songs\": [1, 2]}"},
    {QStringLiteral("thesis.part"), "chapter one"},
    {QStringLiteral("notes.txt"), "remember the milk"},
};

// Adds to what the folder already holds: a file of the same name is overwritten, others stay, so
// tests call it several times to build a folder in layers. Each file is closed at the end of its
// turn, so its content and modification time can be read right after the call. It returns void
// because QVERIFY leaves a function with a bare return.
void writeFiles(const QString& dir, const Files& files) {
    QVERIFY(QDir().mkpath(dir));
    for (const auto& [name, content] : files) {
        QFile file(dir + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
}

// Every entry of `dir` (links not followed) with a regular file's content.
Files filesIn(const QString& dir) {
    Files files;
    // Hidden and System are asked for so that dot files, sockets and dangling links show up too.
    // Without them something left behind in the folder could go unseen by the comparisons.
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot)) {
        QFile file(info.filePath());
        // The link test comes first, so a link's target is never read. A link, a folder and a file
        // that can't be opened all give the same placeholder, which tests also use as the expected
        // value for a subfolder.
        files[info.fileName()] = !info.isSymLink() && file.open(QIODevice::ReadOnly)
                                     ? file.readAll()
                                     : QByteArray("<not a file>");
    }
    return files;
}

// One byte repeated, not MP3 data. Size is what counts against the cache's cap, and a different
// fill tells two songs apart.
QByteArray song(qint64 size, char fill = 's') {
    return QByteArray(size, fill);
}

// A song arrives whole in one answer and ends: what playing it to its end does.
std::shared_ptr<SongFill> playToTheEnd(SongCache& cache, const QUrl& url, const QByteArray& bytes) {
    // The order is that of a real answer: the response's length and etag, the confirmation that it
    // is MP3, the bytes, then the end. Waiting for the keeps before trimming means the cap has
    // been applied to the finished song by the time this returns, so a caller can check isKept or
    // the folder's files at once.
    auto fill = cache.beginFill(url);
    SongFill::Response response;
    response.totalLength = bytes.size();
    response.etag = "\"v1\"";
    fill->begin(response);
    fill->confirmMp3();
    // Writes in pieces of 4096 bytes, the last one shorter: 10000 bytes go as 4096, 4096 and 1808,
    // and a song of 100 bytes as a single piece. The min keeps sliced within the array, which it
    // requires. An empty song writes nothing.
    for (qint64 at = 0; at < bytes.size(); at += 4096)
        fill->write(at,
                    QByteArrayView(bytes).sliced(at, std::min<qint64>(4096, bytes.size() - at)));
    fill->end(bytes.size());
    cache.waitForKeeps();
    cache.trim();
    return fill;
}

// Another program's cache tag, as the tagging convention has it.
const QByteArray kOtherTag = "Signature: 8a477f597d28d172789f06886806bc55\n"
                             "# This file is a cache directory tag created by fotosync.\n"
                             "# For information about cache directory tags, see:\n"
                             "#\thttp://www.brynosaurus.com/cachedir/\n";
// The same first line as in kOtherTag with nothing after it, so it is a valid tag that names no
// program.
const QByteArray kBareTag = "Signature: 8a477f597d28d172789f06886806bc55\n";

// The user's own files, named as the cache names its own: the issue a
// folder another program marked must never lose.
Files usersFilesNamedLikeOurs() {
    // With kKey in front, these names classify as a song, a record and a part, as the classify
    // rows show. Names alone therefore can't protect these files; only the tag or the link that a
    // test adds can.
    return {{kKey + QStringLiteral(".mp3"), "ID3 the user's own recording"},
            {kKey + QStringLiteral(".json"), "{\"title\": \"my recording\"}"},
            {kKey + QStringLiteral(".1234.7.part"), "half a download of the user's"}};
}

// A record as every version of the cache writes it.
QByteArray record(const QUrl& url, qint64 length, qint64 fileModifiedMs) {
    // The caller picks fileModified: the song file's real time from modifiedMs when the record has
    // to fit that file, or 0 when no fit is needed. JSON numbers are doubles, which hold whole
    // numbers exactly up to 2^53, far above a time in milliseconds.
    QJsonObject o;
    o.insert(QLatin1String("url"), QString::fromUtf8(url.toEncoded()));
    o.insert(QLatin1String("etag"), QStringLiteral("\"v1\""));
    o.insert(QLatin1String("lastModified"), QString());
    o.insert(QLatin1String("length"), double(length));
    o.insert(QLatin1String("lastPlayed"), 1000.0);
    o.insert(QLatin1String("fileModified"), double(fileModifiedMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The file must exist, since the result of facts is dereferenced unchecked. Call it only after the
// file has been written.
qint64 modifiedMs(const QString& path) {
    return cachefolder::facts(path)->modifiedMs;
}

} // namespace

// The first three tests feed names, tags and records straight to the functions that judge them.
// The others run a SongCache over a temporary folder of their own and compare what is on disk
// afterwards, so no test depends on another. A slot ending in _data supplies the rows for the slot
// named without that ending.
class TestCacheFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classify_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Kind>("kind");
        QTest::addRow("song") << kKey + QStringLiteral(".mp3") << Kind::Song;
        QTest::addRow("record") << kKey + QStringLiteral(".json") << Kind::Record;
        QTest::addRow("part") << kKey + QStringLiteral(".1234.7.part") << Kind::Part;
        QTest::addRow("start") << kKey + QStringLiteral(".start") << Kind::Start;
        // The suffix alone doesn't make a file the cache's; the key in front has to be there as
        // well.
        QTest::addRow("the user's start") << "engine.start" << Kind::Foreign;
        QTest::addRow("marker") << "CACHEDIR.TAG" << Kind::Marker;
        QTest::addRow("the user's song") << "my-own-song.mp3" << Kind::Foreign;
        QTest::addRow("the user's playlist") << "playlist.json" << Kind::Foreign;
        QTest::addRow("the user's part") << "thesis.part" << Kind::Foreign;
        // From here each name is one small change away from a valid one, so that each row fails
        // for a single reason. A name wrongly accepted here would be a user's file open to
        // removal.
        QTest::addRow("key in capitals")
            << kKey.toUpper() + QStringLiteral(".mp3") << Kind::Foreign;
        QTest::addRow("key one short") << kKey.chopped(1) + QStringLiteral(".mp3") << Kind::Foreign;
        QTest::addRow("key one long") << kKey + QStringLiteral("0.mp3") << Kind::Foreign;
        // Swaps the first digit for a g and keeps the length at 40, so only a check of the
        // characters themselves can turn it down.
        QTest::addRow("not hex") << QString(kKey).replace(0, 1, u'g') + QStringLiteral(".mp3")
                                 << Kind::Foreign;
        QTest::addRow("backup of a song") << kKey + QStringLiteral(".mp3.bak") << Kind::Foreign;
        QTest::addRow("part without a serial")
            << kKey + QStringLiteral(".1234.part") << Kind::Foreign;
        QTest::addRow("part, pid not a number")
            << kKey + QStringLiteral(".12a4.7.part") << Kind::Foreign;
        QTest::addRow("part, empty pid") << kKey + QStringLiteral("..7.part") << Kind::Foreign;
        // A parser of signed numbers would accept -1, so the process id has to be checked as plain
        // digits.
        QTest::addRow("part, signed pid") << kKey + QStringLiteral(".-1.7.part") << Kind::Foreign;
        QTest::addRow("hidden") << QStringLiteral(".") + kKey + QStringLiteral(".mp3")
                                << Kind::Foreign;
        QTest::addRow("other suffix") << kKey + QStringLiteral(".ogg") << Kind::Foreign;
        QTest::addRow("empty") << "" << Kind::Foreign;
    }
    void classify() {
        QFETCH(QString, name);
        QFETCH(Kind, kind);
        const cachefolder::FileName file = cachefolder::classify(name);
        QCOMPARE(file.kind, kind);
        // The key is compared for songs, records and parts only. The marker's name holds no key,
        // and a foreign name promises none.
        if (kind == Kind::Song || kind == Kind::Record || kind == Kind::Part)
            QCOMPARE(file.key, kKey);
    }

    // Whose a CACHEDIR.TAG is: the cache's only when the line naming the
    // program follows the signature; a bare one names nobody.
    void markerKind_data() {
        using cachefolder::MarkerKind;
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<MarkerKind>("kind");
        // The newline is taken off so that each row can add its own line ending, or none, after
        // the signature.
        const QByteArray signature = kBareTag.chopped(1);
        const QByteArray ownLine = "# This folder holds the songs Tunvelo keeps once heard.";
        QTest::addRow("as the cache writes it") << cachefolder::markerContent() << MarkerKind::Ours;
        QTest::addRow("the two lines alone") << signature + '\n' + ownLine << MarkerKind::Ours;
        QTest::addRow("with more lines after")
            << cachefolder::markerContent() + "# moved here by the user\n"
            << MarkerKind::Ours;
        // A carriage return before the newline must not count as part of either line, so a tag
        // saved with such line ends stays the cache's.
        QTest::addRow("with CRLF") << signature + "\r\n" + ownLine + "\r\n" << MarkerKind::Ours;
        QTest::addRow("another program's") << kOtherTag << MarkerKind::Another;
        // Contains most of the cache's own wording inside another sentence. Only the whole line
        // counts, not a phrase found somewhere in the text.
        QTest::addRow("another's, naming it in passing")
            << signature + "\n# Not the songs Tunvelo keeps once heard.\n"
            << MarkerKind::Another;
        QTest::addRow("the line first, the signature after") << ownLine + '\n' + signature + '\n'
                                                             << MarkerKind::Another;
        QTest::addRow("the line on the signature's own line") << signature + ' ' + ownLine + '\n'
                                                              << MarkerKind::Another;
        QTest::addRow("signature only") << kBareTag << MarkerKind::Bare;
        QTest::addRow("signature only, no newline") << signature << MarkerKind::Bare;
        // Only the last digit differs, 56 for 55. The cache's own line follows, yet without the
        // exact signature it proves nothing.
        QTest::addRow("signature misspelt")
            << QByteArray("Signature: 8a477f597d28d172789f06886806bc56\n") + ownLine
            << MarkerKind::Another;
        // An empty file is Another and not Bare, because Bare needs the signature to be there.
        QTest::addRow("empty") << QByteArray() << MarkerKind::Another;
    }
    void markerKind() {
        QFETCH(QByteArray, content);
        QFETCH(cachefolder::MarkerKind, kind);
        QCOMPARE(cachefolder::markerKind(content), kind);
    }

    // The record reader: a record counts only whole and sound; what it
    // writes reads back the same.
    void records_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("lastPlayed");
        const QByteArray url = kUrl.toEncoded();
        // Builds a record that has the right URL, so that the fields passed in are the only thing
        // that can make it invalid.
        const auto with = [&](const QByteArray& fields) {
            return "{\"url\":\"" + url + "\"," + fields + "}";
        };
        // The LL suffix is needed: QTest takes a value's type as given and it must match the
        // qint64 column, which a plain 7 would not.
        QTest::addRow("as written") << with("\"length\":100,\"lastPlayed\":7") << true << 7LL;
        QTest::addRow("no play time") << with("\"length\":100") << true << 0LL;
        // A play time that can't be used falls back to 0 and the record survives, whereas the same
        // 1e300 as a length makes the whole record invalid.
        QTest::addRow("play time out of range")
            << with("\"length\":100,\"lastPlayed\":1e300") << true << 0LL;
        QTest::addRow("no length") << with("\"etag\":\"x\"") << false << 0LL;
        QTest::addRow("length zero") << with("\"length\":0") << false << 0LL;
        QTest::addRow("length negative") << with("\"length\":-100") << false << 0LL;
        QTest::addRow("length a fraction") << with("\"length\":100.5") << false << 0LL;
        QTest::addRow("length past qint64") << with("\"length\":1e300") << false << 0LL;
        QTest::addRow("length a string") << with("\"length\":\"100\"") << false << 0LL;
        // A sound record in itself, but the hash of song 4's URL is not the key that the test
        // passes for song 3.
        QTest::addRow("another song's URL")
            << QByteArray("{\"url\":\"" + songUrl(4).toEncoded() + "\",\"length\":100}") << false
            << 0LL;
        QTest::addRow("no URL") << QByteArray("{\"length\":100}") << false << 0LL;
        QTest::addRow("an array") << QByteArray("[1, 2]") << false << 0LL;
        // Cuts off the last digit and the closing brace, leaving a length of 10 and an object that
        // never ends, so the parse fails instead of giving a shorter length.
        QTest::addRow("cut short") << with("\"length\":100").chopped(2) << false << 0LL;
        QTest::addRow("empty") << QByteArray() << false << 0LL;
    }
    void records() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(qint64, lastPlayed);
        using Store = SongCache::Store;
        const std::optional<Store::Meta> meta = Store::parseMeta(json, keyOf(kUrl));
        QCOMPARE(meta.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(meta->song.url, kUrl);
        QCOMPARE(meta->song.length, 100);
        QCOMPARE(meta->song.lastPlayedMs, lastPlayed);
        // Compares the two written forms with each other and not with the input, because the input
        // may leave out fields that the writer puts in.
        const std::optional<Store::Meta> again =
            Store::parseMeta(Store::metaJson(*meta), keyOf(kUrl));
        QVERIFY(again);
        QCOMPARE(Store::metaJson(*again), Store::metaJson(*meta));
    }

    // A cache folder that is not the cache's own: playing a song to its end
    // (keeping it, trimming the folder to a tiny cap) neither removes nor
    // changes nor adds anything there, and nothing plays from it.
    void foreignFoldersAreLeftAlone_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<Files>("files");
        QTest::addRow("a link to a folder of the user's files") << true << kUserFiles;
        QTest::addRow("a folder holding the user's files") << false << kUserFiles;
        // No file in the target hints at an owner here, so the link by itself has to be reason
        // enough to stay out.
        QTest::addRow("a link to an empty folder") << true << Files{};
        Files withOurs = kUserFiles;
        // Adds a song and a record under the right key for kUrl. The test looks up this very song,
        // and must not be given it from a folder that also holds the user's files.
        withOurs[keyOf(kUrl) + QStringLiteral(".mp3")] = song(100);
        withOurs[keyOf(kUrl) + QStringLiteral(".json")] = record(kUrl, 100, 0);
        QTest::addRow("our names beside the user's files") << false << withOurs;
        // The user's folder, marked by another program, holding the user's
        // files named as ours: one play once removed them all.
        Files otherTagged = usersFilesNamedLikeOurs();
        otherTagged[QStringLiteral("CACHEDIR.TAG")] = kOtherTag;
        QTest::addRow("a link to a folder another program marked") << true << otherTagged;
        // No link, and nothing but names like ours: still another
        // program's folder, since it says so.
        QTest::addRow("a folder another program marked") << false << otherTagged;
        Files bareTagged = usersFilesNamedLikeOurs();
        bareTagged[QStringLiteral("CACHEDIR.TAG")] = kBareTag;
        QTest::addRow("a link to a folder with a bare tag") << true << bareTagged;
        // A bare tag names no program: whoever wrote it, it was not this one.
        QTest::addRow("a folder with a bare tag") << false << bareTagged;
        Files bareBeside = kUserFiles;
        bareBeside[QStringLiteral("CACHEDIR.TAG")] = kBareTag;
        QTest::addRow("a bare tag beside the user's files") << false << bareBeside;
    }
    void foreignFoldersAreLeftAlone() {
        QFETCH(bool, link);
        QFETCH(Files, files);
        QTemporaryDir home;
        const QString target = home.path() + QStringLiteral("/music");
        writeFiles(target, files);
        QString dir = target;
        if (link) {
            dir = home.path() + QStringLiteral("/tunvelo");
            QVERIFY(QFile::link(target, dir));
        }
        // The cap is 10 bytes, below the files the rows put there, so a trim that took the folder
        // for its own would have to remove some. The song played is 5 bytes and would fit, so its
        // size can't be why it isn't kept.
        SongCache cache(dir, 10);
        const auto fill = playToTheEnd(cache, songUrl(1), song(5));
        QVERIFY(!fill->isKept());
        QVERIFY(!cache.lookup(kUrl));
        QVERIFY(!cache.isKept(kUrl));
        // These calls could also write or remove files, so they run before the folder is compared.
        // The clean-up works in the background, and waiting for the thread pool keeps the
        // comparison from running ahead of it.
        cache.markPlayed(kUrl);
        cache.drop(kUrl);
        cache.cleanUpInBackground();
        QThreadPool::globalInstance()->waitForDone();
        // Reads the target and not the link. Comparing the whole map catches a file added, removed
        // or changed in one step.
        QCOMPARE(filesIn(target), files);
    }

    // XDG_CACHE_HOME set to a folder shared with other files: the cache
    // makes a folder of its own there, private, and removes nothing beside it.
    void sharedCacheHomeGetsAFolderOfItsOwn() {
        QTemporaryDir shared;
        writeFiles(shared.path(), kUserFiles);
        const QString dir = shared.path() + QStringLiteral("/tunvelo");
        // Two songs of 100 bytes make 200, over the cap of 150, so the second play has to push out
        // the first, which was played earlier. That leaves 100 bytes and proves that trimming does
        // work in this folder.
        SongCache cache(dir, 150);
        QVERIFY(playToTheEnd(cache, songUrl(1), song(100, '1'))->isKept());
        QVERIFY(playToTheEnd(cache, songUrl(2), song(100, '2'))->isKept()); // evicts song 1
        QVERIFY(!cache.isKept(songUrl(1)));
        QVERIFY(cache.isKept(songUrl(2)));
        Files expected = kUserFiles;
        // The cache's folder is the one addition allowed beside the user's files; filesIn shows a
        // folder as the placeholder.
        expected[QStringLiteral("tunvelo")] = "<not a file>";
        QCOMPARE(filesIn(shared.path()), expected);
        QCOMPARE(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());
        QCOMPARE(filesIn(dir)[cachefolder::markerName()], cachefolder::markerContent());
    }

    // A cache an earlier version left (no marker, and only its own names) keeps working: its songs
    // play, it is marked as the cache's, and its leftovers are trimmed.
    void earlierVersionsCacheIsAdopted_data() {
        QTest::addColumn<Files>("tag");
        QTest::addRow("no marker") << Files{};
    }
    void earlierVersionsCacheIsAdopted() {
        QFETCH(Files, tag);
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        const QString key = keyOf(kUrl);
        // A song, a record whose song file is absent, and a part from process 999999999. Linux
        // gives out no process id that high (its limit is 4194304), so the part can't belong to a
        // running program.
        writeFiles(dir, {{key + QStringLiteral(".mp3"), song(100)},
                         {keyOf(songUrl(7)) + QStringLiteral(".json"), record(songUrl(7), 5, 0)},
                         {key + QStringLiteral(".999999999.1.part"), "left by a killed program"}});
        writeFiles(dir, tag);
        // Written in a second step because the record has to carry the modification time of the
        // song file, which must exist by then.
        writeFiles(
            dir, {{key + QStringLiteral(".json"),
                   record(kUrl, 100,
                          modifiedMs(dir + QStringLiteral("/") + key + QStringLiteral(".mp3")))}});
        SongCache cache(dir, SongCache::kDefaultCapBytes);
        QVERIFY(cache.lookup(kUrl));
        cache.trim();
        const Files left = filesIn(dir);
        // Four files were laid down. The trim takes the lone record and the part, which leaves
        // two, and the marker makes three. The default cap is far from reached, so nothing goes
        // for its size.
        QCOMPARE(left.size(), 3u); // the song, its record, the marker
        QVERIFY(left.count(key + QStringLiteral(".mp3")) &&
                left.count(key + QStringLiteral(".json")));
        QCOMPARE(left.at(cachefolder::markerName()), cachefolder::markerContent());
    }

    // The cache's folder removed while the program runs is made again, as
    // at first (private, marked), when the next song is written; one
    // replaced meanwhile by a link to the user's files is left alone.
    void folderGoneWhileRunning_data() {
        QTest::addColumn<bool>("replacedByLink");
        QTest::addRow("removed") << false;
        QTest::addRow("replaced by a link to the user's folder") << true;
    }
    void folderGoneWhileRunning() {
        QFETCH(bool, replacedByLink);
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        const QString music = home.path() + QStringLiteral("/music");
        Files users = usersFilesNamedLikeOurs();
        // The files in this folder bear the cache's names, so when the link takes the place of the
        // cache's folder, any removal by name would hit them.
        users[QStringLiteral("CACHEDIR.TAG")] = kOtherTag;
        writeFiles(music, users);
        SongCache cache(dir, SongCache::kDefaultCapBytes);
        QVERIFY(playToTheEnd(cache, songUrl(1), song(100))->isKept());
        QVERIFY(QDir(dir).removeRecursively());
        if (replacedByLink)
            QVERIFY(QFile::link(music, dir));
        // The cache object is still the one that kept song 1, so this answer has to come from what
        // is on disk now and not from what it remembers.
        QVERIFY(!cache.isKept(songUrl(1)));
        // One expectation for both rows: the song is kept when the folder was simply removed, and
        // refused when a link stands in its place.
        QCOMPARE(playToTheEnd(cache, songUrl(2), song(100))->isKept(), !replacedByLink);
        QCOMPARE(cache.isKept(songUrl(2)), !replacedByLink);
        QCOMPARE(filesIn(music), users);
        // What follows checks a folder the cache has made anew. In the link row the path leads to
        // the user's folder, whose permissions and tag are not the cache's to set.
        if (replacedByLink)
            return;
        QCOMPARE(QFileInfo(dir).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
        QCOMPARE(filesIn(dir)[cachefolder::markerName()], cachefolder::markerContent());
    }

    // Links inside the cache's own folder, named as the cache names files:
    // never played, never followed to remove or change what they point at.
    void linksInsideTheFolderAreNeverFollowed() {
        QTemporaryDir home;
        const QString dir = home.path() + QStringLiteral("/tunvelo");
        const QString outside = home.path() + QStringLiteral("/outside");
        writeFiles(outside, kUserFiles);
        SongCache cache(dir, 150);
        // This play comes first so that the cache makes and marks its folder before any stray
        // files go in. An unmarked folder with the user's files in it would be taken as foreign,
        // and the rest of the test would check nothing.
        QVERIFY(playToTheEnd(cache, songUrl(1), song(100))->isKept());
        // The user's own files in the cache's folder stay too.
        writeFiles(dir, {{QStringLiteral("notes.txt"), "mine"},
                         {keyOf(songUrl(1)) + QStringLiteral(".mp3.bak"), "mine too"}});
        const QString songKey = keyOf(kUrl);
        const QString thesis = outside + QStringLiteral("/thesis.part");
        QVERIFY(QFile::link(thesis, dir + QStringLiteral("/") + songKey + QStringLiteral(".mp3")));
        // Fits the link's target exactly: the text in thesis.part is 11 bytes long and the time is
        // the target's own. Length and time give no cause to refuse the song, so only its being a
        // link can.
        writeFiles(dir,
                   {{songKey + QStringLiteral(".json"), record(kUrl, 11, modifiedMs(thesis))}});
        QVERIFY(QFile::link(outside + QStringLiteral("/playlist.json"),
                            dir + QStringLiteral("/") + kKey + QStringLiteral(".json")));
        QVERIFY(QFile::link(outside + QStringLiteral("/notes.txt"),
                            dir + QStringLiteral("/") + kKey + QStringLiteral(".1.1.part")));
        QVERIFY(!cache.lookup(kUrl));                                  // a link is not a kept song
        QVERIFY(playToTheEnd(cache, songUrl(2), song(100))->isKept()); // evicts song 1
        cache.drop(kUrl);
        cache.trim();
        // The drop and the trims above may at most take away links; what the links point to has to
        // be unchanged, byte for byte.
        QCOMPARE(filesIn(outside), kUserFiles);
        const Files left = filesIn(dir);
        QVERIFY(left.count(QStringLiteral("notes.txt")));
        QVERIFY(left.count(keyOf(songUrl(1)) + QStringLiteral(".mp3.bak")));
        QVERIFY(
            left.count(kKey + QStringLiteral(".1.1.part"))); // not the cache's to remove: a link
        // Shows that the trim really removed files here, 200 bytes being over the cap of 150.
        // Without this, the files found above might have stayed only because nothing was trimmed.
        QVERIFY(!left.count(keyOf(songUrl(1)) + QStringLiteral(".mp3")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because a class with Q_OBJECT defined in a source file needs its generated code in that
// same file.
QTEST_GUILESS_MAIN(TestCacheFolder)
#include "tst_cachefolder.moc"
