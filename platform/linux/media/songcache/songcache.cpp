// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songcache.h"

#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSongCache, "tunvelo.cache", QtWarningMsg)

namespace {

const QString kSongSuffix = QStringLiteral(".mp3");
const QString kMetaSuffix = QStringLiteral(".json");
const QString kPartSuffix = QStringLiteral(".part");

qint64 modifiedMs(const QString& path) {
    QFileInfo info(path);
    info.setCaching(false);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

bool processIsAlive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

void syncDirectory(const QString& directory) {
    const QByteArray path = QFile::encodeName(directory);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

SongCache::Store::Store(QString directory, qint64 capBytes)
    : dir(std::move(directory))
    , cap(capBytes) {}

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

QString SongCache::Store::newPartPath(const QUrl& url) {
    static std::atomic<int> serial{0};
    return dir + QLatin1Char('/') + keyFor(url) + QLatin1Char('.') + QString::number(::getpid()) +
           QLatin1Char('.') + QString::number(++serial) + kPartSuffix;
}

std::optional<SongCache::Store::Meta> SongCache::Store::readMeta(const QString& key) const {
    QFile file(metaPath(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    Meta meta;
    meta.song.url = QUrl(o.value(QLatin1String("url")).toString());
    meta.song.path = songPath(key);
    meta.song.etag = o.value(QLatin1String("etag")).toString().toLatin1();
    meta.song.lastModified = o.value(QLatin1String("lastModified")).toString().toLatin1();
    meta.song.length = qint64(o.value(QLatin1String("length")).toDouble(-1));
    meta.song.lastPlayedMs = qint64(o.value(QLatin1String("lastPlayed")).toDouble(0));
    meta.fileModifiedMs = qint64(o.value(QLatin1String("fileModified")).toDouble(-1));
    if (!meta.song.url.isValid() || meta.song.length <= 0)
        return std::nullopt;
    return meta;
}

bool SongCache::Store::writeMeta(const QString& key, const Meta& meta, bool sync) {
    QJsonObject o;
    o.insert(QLatin1String("url"), QString::fromUtf8(meta.song.url.toEncoded()));
    o.insert(QLatin1String("etag"), QString::fromLatin1(meta.song.etag));
    o.insert(QLatin1String("lastModified"), QString::fromLatin1(meta.song.lastModified));
    o.insert(QLatin1String("length"), double(meta.song.length));
    o.insert(QLatin1String("lastPlayed"), double(meta.song.lastPlayedMs));
    o.insert(QLatin1String("fileModified"), double(meta.fileModifiedMs));
    // Written whole to a part file and renamed over the old record. Synced
    // when a song is kept; a play time lost in a crash costs nothing.
    QFile file(newPartPath(meta.song.url));
    const QByteArray path = QFile::encodeName(file.fileName());
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(json) == json.size() &&
                         file.flush() && (!sync || ::fsync(file.handle()) == 0);
    file.close();
    if (!written || ::rename(path.constData(), QFile::encodeName(metaPath(key)).constData()) != 0) {
        QFile::remove(file.fileName());
        return false;
    }
    return true;
}

std::optional<KeptSong> SongCache::Store::find(const QUrl& url, bool dropDamaged) {
    const QString key = keyFor(url);
    const std::optional<Meta> meta = readMeta(key);
    const QString path = songPath(key);
    QFileInfo info(path);
    info.setCaching(false);
    const bool whole = meta && meta->song.url == url && info.exists() &&
                       info.size() == meta->song.length &&
                       info.lastModified().toMSecsSinceEpoch() == meta->fileModifiedMs;
    if (whole)
        return meta->song;
    if (dropDamaged && (meta || info.exists())) {
        qCInfo(lcSongCache) << "dropping a kept song that does not match its record" << url;
        remove(key);
    }
    return std::nullopt;
}

void SongCache::Store::remove(const QString& key) {
    QFile::remove(songPath(key));
    QFile::remove(metaPath(key));
}

bool SongCache::Store::keep(const QUrl& url, QFile& part, const KeptSong& song) {
    if (song.length > cap) {
        qCInfo(lcSongCache) << "not keeping" << url << "larger than the cache:" << song.length;
        return false;
    }
    if (!part.flush() || ::fsync(part.handle()) != 0) {
        qCWarning(lcSongCache) << "cannot write the song cache:" << part.errorString();
        return false;
    }
    part.close();
    const QString key = keyFor(url);
    Meta meta;
    meta.song = song;
    meta.song.path = songPath(key);
    meta.fileModifiedMs = modifiedMs(part.fileName());
    if (::rename(QFile::encodeName(part.fileName()).constData(),
                 QFile::encodeName(meta.song.path).constData()) != 0 ||
        !writeMeta(key, meta, true)) {
        qCWarning(lcSongCache) << "cannot keep a song in" << dir;
        remove(key);
        return false;
    }
    syncDirectory(dir);
    qCInfo(lcSongCache) << "kept" << url << song.length << "bytes";
    trim();
    return true;
}

void SongCache::Store::trim() {
    struct Entry {
        QString key;
        qint64 size;
        qint64 lastPlayedMs;
    };
    std::vector<Entry> entries;
    qint64 total = 0;
    const QDir folder(dir);
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString name = info.fileName();
        if (name.endsWith(kPartSuffix)) {
            // "<key>.<pid>.<n>.part": a part of a program that is gone stays a part.
            const QStringList parts = name.split(QLatin1Char('.'));
            if (parts.size() != 4 || !processIsAlive(parts[1].toLongLong()))
                QFile::remove(info.filePath());
            continue;
        }
        if (!name.endsWith(kSongSuffix))
            continue;
        const QString key = name.chopped(kSongSuffix.size());
        const std::optional<Meta> meta = readMeta(key);
        if (!meta || meta->song.length != info.size()) {
            remove(key);
            continue;
        }
        entries.push_back({key, info.size(), meta->song.lastPlayedMs});
        total += info.size();
    }
    // Records without a song are left from a crash between two renames.
    for (const QFileInfo& info :
         folder.entryInfoList({QLatin1Char('*') + kMetaSuffix}, QDir::Files))
        if (!QFile::exists(songPath(info.completeBaseName())))
            QFile::remove(info.filePath());
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.lastPlayedMs < b.lastPlayedMs; });
    for (const Entry& entry : entries) {
        if (total <= cap)
            break;
        qCInfo(lcSongCache) << "evicting" << entry.key << entry.size << "bytes";
        remove(entry.key);
        total -= entry.size;
    }
}

SongCache::SongCache(const QString& directory, qint64 capBytes)
    : m_store(std::make_shared<Store>(directory, capBytes)) {}

SongCache::~SongCache() = default;

QString SongCache::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/tunvelo");
}

qint64 SongCache::capFromEnvironment() {
    bool ok = false;
    const qint64 cap = qEnvironmentVariable("TUNVELO_CACHE_MAX_BYTES").toLongLong(&ok);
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
    const QString key = Store::keyFor(url);
    std::optional<Store::Meta> meta = m_store->readMeta(key);
    if (!meta)
        return;
    meta->song.lastPlayedMs = QDateTime::currentMSecsSinceEpoch();
    m_store->writeMeta(key, *meta, false);
}

void SongCache::drop(const QUrl& url) {
    std::lock_guard lock(m_store->mutex);
    m_store->remove(Store::keyFor(url));
}

std::shared_ptr<SongFill> SongCache::beginFill(const QUrl& url) {
    return std::make_shared<SongFill>(m_store, url);
}

void SongCache::trim() {
    std::lock_guard lock(m_store->mutex);
    m_store->trim();
}
