// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songcache.h"

#include "platform/linux/media/songcache/cachefolder.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/xdgbasedir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>

#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include <cmath>

#include <unistd.h>

// Keeps each song as two files named after a hash of its URL, the audio and a JSON record, and
// counts a song as kept only while the two agree. SongCache is a thin front: its lookups and
// changes lock the store's mutex and go on to Store, which is shared with the fills and may
// outlive it. Store claims the folder before it reads or removes songs there, and replaces records
// by rename. A ledger under a mutex of its own holds sizes and play times, and names the songs to
// evict when the cap is passed.
Q_LOGGING_CATEGORY(lcSongCache, "tunvelo.cache", QtWarningMsg)

namespace {

const QString kSongSuffix = QStringLiteral(".mp3");
const QString kMetaSuffix = QStringLiteral(".json");
const QString kPartSuffix = QStringLiteral(".part");

// Records are small; anything larger is not one of ours.
constexpr qint64 kRecordLimit = 64 * 1024;

} // namespace

// Reads a JSON number, which is a double, as an integer: 4096 gives 4096, while 1.5, a string or a
// missing value gives the fallback.
qint64 SongCache::Store::wholeNumber(const QJsonValue& value, qint64 fallback) {
    constexpr double kExact = 9007199254740992.0; // 2^53
    const double d = value.toDouble(std::nan(""));
    // Written as a negated range so that NaN, for which both comparisons are false, falls back
    // too. The range also keeps the cast below within qint64.
    if (!(d >= -kExact && d <= kExact) || d != std::floor(d))
        return fallback;
    return qint64(d);
}

SongCache::Store::Store(QString directory, qint64 capBytes)
    : dir(std::move(directory))
    , cap(capBytes)
    , m_ledger(capBytes) {
    // One thread: keeps and trims of the folder run one after another.
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("songcache"));
}

// m_ours has three states: ours, not ours, and unset. An absent folder returns false and leaves it
// unset, so the next call looks again; claimToWrite() tells "absent" from "not ours" by this.
bool SongCache::Store::isOurs() {
    if (m_ours)
        return *m_ours;
    const cachefolder::Claim claim = cachefolder::claim(dir);
    if (claim.ownership == cachefolder::Ownership::Absent)
        return false;
    m_ours = claim.ownership == cachefolder::Ownership::Ours;
    // Said once for each reason, though the folder is claimed for each song.
    if (!*m_ours && std::exchange(m_refusal, claim.why) != claim.why)
        qCWarning(lcSongCache) << "not keeping songs in" << dir << "(" << claim.why
                               << "): they play from the network";
    // Forgotten once the folder is ours, so that the same refusal is logged again if it comes back
    // later.
    if (*m_ours)
        m_refusal.clear();
    return *m_ours;
}

bool SongCache::Store::claimToWrite() {
    // Claimed afresh for each song written: the folder may have been
    // removed, or replaced, since it was last looked at.
    const bool wasOurs = m_ours.value_or(false);
    m_ours.reset();
    if (isOurs())
        return true;
    if (m_ours) // claimed, and not ours
        return false;
    QString why;
    if (!cachefolder::create(dir, &why)) {
        // Another program may have made it meanwhile: claimed as found.
        if (isOurs())
            return true;
        qCInfo(lcSongCache) << "cannot create the song cache" << dir << ":" << why;
        return false;
    }
    if (wasOurs)
        qCInfo(lcSongCache) << "the song cache" << dir << "was removed: made again";
    m_ours = true;
    return true;
}

bool SongCache::Store::readyToWrite() {
    if (!claimToWrite())
        return false;
    // The cap counts the kept songs from the first part on: learnt from the
    // folder once, when no trim has yet.
    bool known = false;
    {
        // Locked for this one question: trim() takes the same mutex itself.
        std::lock_guard ledgerLock(m_ledgerMutex);
        known = m_ledger.isKnown();
    }
    if (!known)
        trim();
    // Asked again because trim() resets the claim and may have found the folder gone or no longer
    // ours.
    return isOurs();
}

// SHA-1 in hex makes a file name of 40 characters from a URL of any length, with no slashes in it.
// It cannot be turned back, which is why the record carries the URL.
QString SongCache::Store::keyFor(const QUrl& url) {
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex());
}

QString SongCache::Store::songPath(const QString& key) const {
    return dir + QLatin1Char('/') + key + kSongSuffix;
}

QString SongCache::Store::metaPath(const QString& key) const {
    return dir + QLatin1Char('/') + key + kMetaSuffix;
}

// The process id keeps two running programs apart and the counter two parts of one program: the
// third part of process 4711 ends in ".4711.3.part".
QString SongCache::Store::newPartPath(const QUrl& url) {
    static std::atomic<int> serial{0};
    return dir + QLatin1Char('/') + keyFor(url) + QLatin1Char('.') + QString::number(::getpid()) +
           QLatin1Char('.') + QString::number(++serial) + kPartSuffix;
}

std::optional<SongCache::Store::Meta> SongCache::Store::parseMeta(QByteArrayView json,
                                                                  const QString& key) {
    // Broken JSON gives an empty object, and so an empty URL and a length of -1, which the check
    // below turns away.
    const QJsonObject o = QJsonDocument::fromJson(json.toByteArray()).object();
    Meta meta;
    meta.song.url = QUrl(o.value(QLatin1String("url")).toString());
    meta.song.etag = o.value(QLatin1String("etag")).toString().toLatin1();
    meta.song.lastModified = o.value(QLatin1String("lastModified")).toString().toLatin1();
    meta.song.length = wholeNumber(o.value(QLatin1String("length")), -1);
    meta.song.lastPlayedMs = wholeNumber(o.value(QLatin1String("lastPlayed")), 0);
    meta.fileModifiedMs = wholeNumber(o.value(QLatin1String("fileModified")), -1);
    // A record names the URL whose hash is its key: one the cache wrote.
    if (!meta.song.url.isValid() || meta.song.length <= 0 || keyFor(meta.song.url) != key)
        return std::nullopt;
    return meta;
}

QByteArray SongCache::Store::metaJson(const Meta& meta) {
    QJsonObject o;
    o.insert(QLatin1String("url"), QString::fromUtf8(meta.song.url.toEncoded()));
    o.insert(QLatin1String("etag"), QString::fromLatin1(meta.song.etag));
    o.insert(QLatin1String("lastModified"), QString::fromLatin1(meta.song.lastModified));
    o.insert(QLatin1String("length"), double(meta.song.length));
    o.insert(QLatin1String("lastPlayed"), double(meta.song.lastPlayedMs));
    o.insert(QLatin1String("fileModified"), double(meta.fileModifiedMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<SongCache::Store::Meta> SongCache::Store::readMeta(const QString& key) const {
    const std::optional<QByteArray> bytes = cachefolder::readSmallFile(metaPath(key), kRecordLimit);
    std::optional<Meta> meta = bytes ? parseMeta(*bytes, key) : std::nullopt;
    // The path is not in the record; it is worked out from the key and the folder in use.
    if (meta)
        meta->song.path = songPath(key);
    return meta;
}

QString SongCache::Store::writeMetaPart(const Meta& meta, bool sync) {
    QFile file;
    if (!cachefolder::openPart(file, newPartPath(meta.song.url)))
        return {};
    const QByteArray json = metaJson(meta);
    const bool written = file.write(json) == json.size() && (!sync || ::fsync(file.handle()) == 0);
    file.close();
    if (!written) {
        QFile::remove(file.fileName());
        return {};
    }
    return file.fileName();
}

bool SongCache::Store::writeMeta(const QString& key, const Meta& meta, bool sync) {
    // Written whole to a part file and renamed over the old record. Synced
    // when a song is kept; a play time lost in a crash costs nothing.
    const QString part = writeMetaPart(meta, sync);
    if (part.isEmpty())
        return false;
    // The part lies in the same folder, so the rename replaces the record in one step: a reader
    // opens either the old one or the new one, never half of one.
    if (::rename(QFile::encodeName(part).constData(),
                 QFile::encodeName(metaPath(key)).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

std::optional<KeptSong> SongCache::Store::find(const QUrl& url, bool dropDamaged) {
    if (!isOurs())
        return std::nullopt;
    const QString key = keyFor(url);
    const std::optional<Meta> meta = readMeta(key);
    const std::optional<cachefolder::FileFacts> file = cachefolder::facts(songPath(key));
    // A record of 3000000 bytes beside a file of 2999999 fails on size; a file rewritten at the
    // same length fails on its modification time.
    const bool whole = meta && meta->song.url == url && file && file->regular &&
                       file->size == meta->song.length && file->modifiedMs == meta->fileModifiedMs;
    if (whole)
        return meta->song;
    // Either file without the other counts as damage as well. lookup() asks for the removal;
    // isKept() does not, so a mere question deletes nothing.
    if (dropDamaged && (meta || file)) {
        qCInfo(lcSongCache) << "dropping a kept song that does not match its record" << url;
        remove(key);
    }
    return std::nullopt;
}

void SongCache::Store::remove(const QString& key) {
    if (!isOurs())
        return;
    // If the program ends between the two removals, a record without its song is left, which the
    // next trim() clears away.
    cachefolder::removeOwn(dir, key + kSongSuffix);
    cachefolder::removeOwn(dir, key + kMetaSuffix);
    std::lock_guard ledgerLock(m_ledgerMutex);
    m_ledger.removed(key);
}

// Goes through the folder once, clearing out leftovers and songs that do not fit their record,
// then rebuilds the ledger from what remains and evicts what it names. Only sizes are compared
// here; the modification time is left to find().
void SongCache::Store::trim() {
    // It removes files: the folder is claimed afresh, as for a song written.
    m_ours.reset();
    if (!isOurs())
        return;
    std::map<QString, CacheLedger::Song> kept;
    // The list is complete before the loop starts, so removing files on the way does not disturb
    // it.
    const QStringList names =
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const cachefolder::FileName file = cachefolder::classify(name);
        const QString path = dir + QLatin1Char('/') + name;
        switch (file.kind) {
        case cachefolder::FileKind::Part:
            // Held by its writer while written: one nobody holds is left
            // by a program that ended.
            if (cachefolder::isAbandonedPart(path))
                cachefolder::removeOwn(dir, name);
            break;
        case cachefolder::FileKind::Song: {
            const std::optional<cachefolder::FileFacts> facts = cachefolder::facts(path);
            // Anything under a song's name that is not a regular file is neither counted nor
            // removed.
            if (!facts || !facts->regular)
                break;
            const std::optional<Meta> meta = readMeta(file.key);
            if (!meta || meta->song.length != facts->size) {
                remove(file.key);
                break;
            }
            kept[file.key] = {facts->size, meta->song.lastPlayedMs};
            break;
        }
        case cachefolder::FileKind::Record:
            // Left from a crash between the two renames of a keep.
            if (!cachefolder::facts(songPath(file.key)))
                cachefolder::removeOwn(dir, name);
            break;
        case cachefolder::FileKind::Start: // read and checked where it is used
        case cachefolder::FileKind::Marker:
        case cachefolder::FileKind::Foreign:
            break;
        }
    }
    std::vector<QString> evicted;
    {
        std::lock_guard ledgerLock(m_ledgerMutex);
        m_ledger.reset(std::move(kept));
        // Only the keys are gathered under the lock: remove() locks the ledger itself to strike
        // each song off.
        evicted = m_ledger.overCap();
    }
    for (const QString& key : evicted) {
        qCInfo(lcSongCache) << "evicting" << key;
        remove(key);
    }
}

SongCache::SongCache(const QString& directory, qint64 capBytes)
    : m_store(std::make_shared<Store>(directory, capBytes)) {}

SongCache::~SongCache() {
    // A keep in flight ends before the program does; fills that outlive the
    // cache keep theirs through the store, which waits as it goes.
    m_store->waitForWorker();
}

QString SongCache::defaultDirectory() {
    return xdgBaseDirectory("XDG_CACHE_HOME", QStringLiteral("/.cache")) +
           QStringLiteral("/tunvelo");
}

qint64 SongCache::capFromEnvironment() {
    bool ok = false;
    const qint64 cap = qEnvironmentVariable("TUNVELO_CACHE_MAX_BYTES").toLongLong(&ok);
    // "0" is taken as a cap of zero; an unset variable, a negative number or text such as "500M"
    // gives the default.
    return ok && cap >= 0 ? cap : kDefaultCapBytes;
}

QString SongCache::directory() const {
    return m_store->dir;
}

qint64 SongCache::capBytes() const {
    return m_store->cap;
}

std::optional<KeptSong> SongCache::lookup(const QUrl& url) {
    std::lock_guard lock(m_store->mutex);
    return m_store->find(url, true);
}

bool SongCache::isKept(const QUrl& url) const {
    std::lock_guard lock(m_store->mutex);
    return m_store->find(url, false).has_value();
}

void SongCache::markPlayed(const QUrl& url) {
    std::lock_guard lock(m_store->mutex);
    if (!m_store->isOurs())
        return;
    const QString key = Store::keyFor(url);
    std::optional<Store::Meta> meta = m_store->readMeta(key);
    if (!meta)
        return;
    meta->song.lastPlayedMs = QDateTime::currentMSecsSinceEpoch();
    // The ledger learns the time first, and a record that cannot be written is let pass: the new
    // time then holds in memory alone. The song file is untouched, so its size and modification
    // time still match the record.
    m_store->played(key, meta->song.lastPlayedMs);
    m_store->writeMeta(key, *meta, false);
}

void SongCache::drop(const QUrl& url) {
    std::lock_guard lock(m_store->mutex);
    m_store->remove(Store::keyFor(url));
}

std::shared_ptr<SongFill> SongCache::beginFill(const QUrl& url) {
    // While a fill of this URL is still being kept, the caller gets that same one, not a second
    // writer of the same song. A new fill shares the store, and so can finish after the cache is
    // gone.
    if (std::shared_ptr<SongFill> keeping = m_store->fillBeingKept(url))
        return keeping;
    return std::make_shared<SongFill>(m_store, url);
}

void SongCache::trim() {
    // Unlike cleanUpInBackground(), this scans on the caller's thread, and lookups wait for the
    // mutex until it ends.
    std::lock_guard lock(m_store->mutex);
    m_store->trim();
}

void SongCache::cleanUpInBackground() {
    m_store->trimLater();
}

void SongCache::waitForKeeps() {
    m_store->waitForWorker();
}
