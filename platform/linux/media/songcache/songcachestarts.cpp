// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Songs' starts kept on disk: one file each, "<key>.start", a line of JSON
// with what the server said of the song, then its first bytes.

#include "platform/linux/media/songcache/cachefolder.h"
#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/media/songcache/startfetch.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <stdio.h>

namespace {

const QString kStartSuffix = QStringLiteral(".start");

// The first line is short; a longer one is not one of ours.
constexpr qint64 kHeadLimit = 4096;
// A start file holds at most this much after its first line.
constexpr qint64 kStartLimit = StartFetch::kStartBytes;

} // namespace

QString SongCache::Store::startPath(const QString& key) const {
    return dir + QLatin1Char('/') + key + kStartSuffix;
}

QByteArray SongCache::Store::startHead(const SongStart& start) {
    QJsonObject o;
    o.insert(QLatin1String("url"), QString::fromUtf8(start.url.toEncoded()));
    o.insert(QLatin1String("etag"), QString::fromLatin1(start.etag));
    o.insert(QLatin1String("lastModified"), QString::fromLatin1(start.lastModified));
    o.insert(QLatin1String("length"), double(start.totalLength));
    o.insert(QLatin1String("bytes"), double(start.bytes.size()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<SongStart> SongCache::Store::parseStartHead(QByteArrayView line, const QString& key,
                                                          qint64* byteCount) {
    const QJsonObject o = QJsonDocument::fromJson(line.toByteArray()).object();
    SongStart start;
    start.url = QUrl(o.value(QLatin1String("url")).toString());
    start.etag = o.value(QLatin1String("etag")).toString().toLatin1();
    start.lastModified = o.value(QLatin1String("lastModified")).toString().toLatin1();
    start.totalLength = wholeNumber(o.value(QLatin1String("length")), -1);
    const qint64 bytes = wholeNumber(o.value(QLatin1String("bytes")), -1);
    if (!start.url.isValid() || keyFor(start.url) != key || start.totalLength <= 0 || bytes <= 0 ||
        bytes >= start.totalLength || bytes > kStartLimit)
        return std::nullopt;
    if (byteCount)
        *byteCount = bytes;
    return start;
}

bool SongCache::keepStart(const SongStart& start) {
    // Only what starts as a song does (an error page is no song's start),
    // and only what a later play can name in If-Range: a start the server
    // cannot tell the version of could be joined to another song's rest.
    const bool named = responseheaders::isStrongEtag(start.etag) || !start.lastModified.isEmpty();
    if (start.url.isEmpty() || start.bytes.size() < SongFill::kHeadBytes ||
        start.totalLength < start.bytes.size() || !SongFill::startsAsMp3(start.bytes) || !named)
        return false;
    {
        std::lock_guard lock(m_store->mutex);
        if (!m_store->readyToWrite())
            return false;
    }
    // Written without the folder's lock: a part of its own, renamed once whole.
    QFile part;
    if (!cachefolder::openPart(part, m_store->newPartPath(start.url)))
        return false;
    // Never a whole song: the play asks its server for the rest, which
    // tells whether the version kept is still the one it has.
    SongStart kept;
    kept.url = start.url;
    kept.bytes =
        start.bytes.left(qsizetype(std::min<qint64>(start.bytes.size(), start.totalLength - 1)));
    kept.totalLength = start.totalLength;
    kept.etag = start.etag;
    kept.lastModified = start.lastModified;
    const QByteArray head = Store::startHead(kept) + '\n';
    const bool written =
        part.write(head) == head.size() && part.write(kept.bytes) == kept.bytes.size();
    part.close();
    std::lock_guard lock(m_store->mutex);
    const QString key = Store::keyFor(start.url);
    if (!written || !m_store->isOurs() ||
        ::rename(QFile::encodeName(part.fileName()).constData(),
                 QFile::encodeName(m_store->startPath(key)).constData()) != 0) {
        QFile::remove(part.fileName());
        return false;
    }
    return true;
}

std::optional<SongStart> SongCache::startOf(const QUrl& url) {
    std::lock_guard lock(m_store->mutex);
    if (!m_store->isOurs())
        return std::nullopt;
    const QString key = Store::keyFor(url);
    const QString path = m_store->startPath(key);
    const std::optional<QByteArray> file =
        cachefolder::readSmallFile(path, kHeadLimit + 1 + kStartLimit);
    if (!file)
        return std::nullopt;
    const qsizetype newline = file->indexOf('\n');
    qint64 bytes = 0;
    std::optional<SongStart> start =
        newline > 0 && newline <= kHeadLimit
            ? Store::parseStartHead(QByteArrayView(*file).first(newline), key, &bytes)
            : std::nullopt;
    if (!start || start->url != url || file->size() - newline - 1 != bytes) {
        qCInfo(lcSongCache) << "dropping a kept start that does not match its first line" << url;
        cachefolder::removeOwn(m_store->dir, key + kStartSuffix);
        return std::nullopt;
    }
    start->bytes = file->sliced(newline + 1);
    return start;
}

bool SongCache::hasStart(const QUrl& url) const {
    std::lock_guard lock(m_store->mutex);
    if (!m_store->isOurs())
        return false;
    const QString key = Store::keyFor(url);
    const QString path = m_store->startPath(key);
    const std::optional<QByteArray> head = cachefolder::readSmallFile(path, kHeadLimit + 1);
    const std::optional<cachefolder::FileFacts> facts = cachefolder::facts(path);
    const qsizetype newline = head ? head->indexOf('\n') : -1;
    qint64 bytes = 0;
    const std::optional<SongStart> start =
        newline > 0 ? Store::parseStartHead(QByteArrayView(*head).first(newline), key, &bytes)
                    : std::nullopt;
    return start && start->url == url && facts && facts->size == newline + 1 + bytes;
}

void SongCache::dropStart(const QUrl& url) {
    std::lock_guard lock(m_store->mutex);
    if (m_store->isOurs())
        cachefolder::removeOwn(m_store->dir, Store::keyFor(url) + kStartSuffix);
}

SongStart SongFill::startOf(qint64 max) const {
    SongStart start;
    const int version = generation();
    const qint64 length = this->length();
    const qint64 wanted = std::min(max, length - 1);
    if (wanted <= 0 || heldUntil(0) < wanted)
        return start;
    while (start.bytes.size() < wanted) {
        const QByteArray run = read(start.bytes.size(), wanted - start.bytes.size());
        if (run.isEmpty())
            return SongStart{};
        start.bytes += run;
    }
    std::lock_guard lock(m_mutex);
    // Only bytes the decoder took as MP3, of the version read, and proved
    // one version (one answer, or answers joined by a strong ETag): never
    // a start spliced from two songs.
    if (m_generation != version || !m_mp3 || m_givenUp || !m_oneVersion.covers(0, wanted))
        return SongStart{};
    start.url = m_url;
    start.totalLength = m_length;
    start.etag = m_etag;
    start.lastModified = m_lastModified;
    return start;
}
