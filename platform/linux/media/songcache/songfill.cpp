// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songfill.h"

#include "platform/linux/media/songcache/cachefolder.h"
#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songcachestore.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Writes all of `bytes` at `offset`; false with errno set when it cannot.
bool writeAt(int fd, qint64 offset, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), size_t(bytes.size()), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes = bytes.sliced(n);
        offset += n;
    }
    return true;
}

} // namespace

bool SongFill::startsAsMp3(QByteArrayView head) {
    if (head.size() < kHeadBytes)
        return false;
    // "ID3" and a major version of 2 to 4.
    if (head.startsWith("ID3"))
        return quint8(head[3]) >= 2 && quint8(head[3]) <= 4;
    // An MPEG audio frame header: 11 sync bits, a version and a layer that
    // exist, and a bit rate index other than "bad".
    const quint8 b1 = quint8(head[1]), b2 = quint8(head[2]);
    return quint8(head[0]) == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 &&
           (b1 & 0x06) != 0 && (b2 & 0xF0) != 0xF0;
}

SongFill::SongFill(std::shared_ptr<SongCache::Store> store, QUrl url)
    : m_store(std::move(store))
    , m_url(std::move(url)) {}

SongFill::~SongFill() {
    std::lock_guard lock(m_mutex);
    if (!m_kept && !m_file.fileName().isEmpty()) {
        m_file.close();
        QFile::remove(m_file.fileName());
    }
}

void SongFill::begin(const Response& response) {
    std::lock_guard lock(m_mutex);
    if (m_kept || m_failed)
        return;
    // The bytes so far and this answer's make one file only when a strong
    // ETag, the same on both, says they are one version; else this answer
    // starts the file afresh, and the song is kept only if it alone brings
    // all of it.
    const bool sameSong =
        response.etag == m_etag && response.lastModified == m_lastModified &&
        (response.totalLength < 0 || m_length < 0 || response.totalLength == m_length);
    const bool joinable = sameSong && responseheaders::isStrongEtag(response.etag);
    if (m_started && !joinable && m_covered.coveredBytes() > 0) {
        if (sameSong)
            qCInfo(lcSongCache) << "no strong ETag to join two answers by: refilling" << m_url;
        else
            qCInfo(lcSongCache) << "the song changed on the server, refilling" << m_url;
        restart();
    }
    // Another version's bytes: the decoder has not taken them yet.
    if (m_started && !sameSong)
        m_mp3 = false;
    m_started = true;
    m_etag = response.etag;
    m_lastModified = response.lastModified;
    if (response.totalLength >= 0)
        m_length = response.totalLength;
    if (m_length > m_store->cap)
        return abandon("larger than the cache");
    m_inResponse = true;
}

void SongFill::endsAt(qint64 length) {
    std::lock_guard lock(m_mutex);
    if (m_kept || m_failed || length <= 0 || (m_length >= 0 && length > m_length))
        return;
    m_length = length;
    keepIfWhole();
}

void SongFill::ignoreResponse() {
    std::lock_guard lock(m_mutex);
    m_inResponse = false;
}

void SongFill::write(qint64 offset, QByteArrayView bytes) {
    std::lock_guard lock(m_mutex);
    if (!m_inResponse || m_kept || m_failed || bytes.isEmpty() || offset < 0)
        return;
    if (m_length >= 0 && offset + bytes.size() > m_length)
        return abandon("more bytes than the song's length");
    // The cap holds while the song arrives: a song that cannot fit is not
    // written on (its length may be unknown until its last byte).
    if (offset + bytes.size() > m_store->cap)
        return abandon("larger than the cache");
    if (!m_file.isOpen()) {
        std::lock_guard storeLock(m_store->mutex);
        if (!m_store->readyToWrite())
            return abandon("no cache folder of the program's own");
        if (!cachefolder::openPart(m_file, m_store->newPartPath(m_url)))
            return abandon("cannot create a part file", errno);
    }
    if (!writeAt(m_file.handle(), offset, bytes))
        return abandon("cannot write the part file", errno);
    m_covered.add(offset, offset + bytes.size());
    keepIfWhole();
}

void SongFill::end(qint64 offset) {
    std::lock_guard lock(m_mutex);
    if (!m_inResponse || m_kept || m_failed)
        return;
    m_inResponse = false;
    if (m_length < 0)
        m_length = offset;
    keepIfWhole();
}

void SongFill::giveUp(const char* why) {
    std::lock_guard lock(m_mutex);
    if (!m_kept && !m_failed)
        abandon(why);
}

void SongFill::confirmMp3() {
    std::lock_guard lock(m_mutex);
    if (m_kept || m_failed || m_mp3)
        return;
    m_mp3 = true;
    keepIfWhole();
}

bool SongFill::isKept() const {
    std::lock_guard lock(m_mutex);
    return m_kept;
}

qint64 SongFill::bytesCovered() const {
    std::lock_guard lock(m_mutex);
    return m_covered.coveredBytes();
}

void SongFill::restart() {
    m_covered.clear();
    m_length = -1;
    if (m_file.isOpen())
        m_file.resize(0);
}

void SongFill::abandon(const char* why, int error) {
    if (error != 0)
        qCInfo(lcSongCache) << "not keeping" << m_url << ":" << why << ":" << std::strerror(error);
    else
        qCInfo(lcSongCache) << "not keeping" << m_url << ":" << why;
    m_failed = true;
    if (!m_file.fileName().isEmpty()) {
        m_file.close();
        QFile::remove(m_file.fileName());
    }
}

void SongFill::keepIfWhole() {
    if (!m_mp3 || m_length <= 0 || !m_covered.covers(0, m_length) || !m_file.isOpen())
        return;
    // Bytes past the end never arrive here: a write beyond the length is refused.
    if (m_file.size() != m_length)
        return abandon("the part file's size is not the song's");
    KeptSong song;
    song.url = m_url;
    song.etag = m_etag;
    song.lastModified = m_lastModified;
    song.length = m_length;
    song.lastPlayedMs = QDateTime::currentMSecsSinceEpoch();
    std::lock_guard storeLock(m_store->mutex);
    if (m_store->keep(m_url, m_file, song))
        m_kept = true;
    else
        abandon("the song could not be kept");
}
