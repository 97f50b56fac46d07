// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songfill.h"

#include "platform/linux/media/songcache/cachefolder.h"
#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songcachestore.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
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
    // A part handed over to be kept is the worker's: only one still being
    // written goes.
    if (m_file) {
        m_file->close();
        QFile::remove(m_file->fileName());
        m_store->release(m_partBytes);
    }
    if (m_readFd >= 0)
        ::close(m_readFd);
}

void SongFill::begin(const Response& response) {
    std::lock_guard lock(m_mutex);
    if (m_keep || m_givenUp)
        return;
    // Bytes of two versions never meet: an answer that names another
    // empties the store. Of the same version, they are held together; for
    // keeping, only a strong ETag, the same on both, proves them one
    // version, else this answer starts the kept song afresh, and the song
    // is kept only if it alone brings all of it.
    const bool sameSong =
        response.etag == m_etag && response.lastModified == m_lastModified &&
        (response.totalLength < 0 || m_length < 0 || response.totalLength == m_length);
    const bool held = m_onDisk.coveredBytes() + m_inMemory.coveredBytes() > 0;
    if (m_started && !sameSong && held) {
        qCInfo(lcSongCache) << "the song changed on the server, refilling" << m_url;
        restart();
    } else if (m_started && sameSong && !responseheaders::isStrongEtag(response.etag) &&
               m_oneVersion.coveredBytes() > 0) {
        qCInfo(lcSongCache) << "no strong ETag to join two answers by: keeping only what one"
                            << "answer brings whole" << m_url;
        m_oneVersion.clear();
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
        holdInMemory("larger than the cache");
    m_inResponse = true;
}

void SongFill::endsAt(qint64 length) {
    std::lock_guard lock(m_mutex);
    if (m_keep || m_givenUp || length <= 0 || (m_length >= 0 && length > m_length))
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
    if (!m_inResponse || m_keep || m_givenUp || bytes.isEmpty() || offset < 0)
        return;
    if (m_length >= 0 && offset + bytes.size() > m_length) {
        // What lies past the song's length is no part of it.
        if (std::exchange(m_keeping, false))
            qCInfo(lcSongCache) << "not keeping" << m_url << ": more bytes than the song's length";
        if (offset >= m_length)
            return;
        bytes = bytes.first(m_length - offset);
    }
    // The cap holds while the song arrives: a song that cannot fit is not
    // written to disk (its length may be unknown until its last byte).
    if (!m_noDisk && offset + bytes.size() > m_store->cap)
        holdInMemory("larger than the cache");
    if (!m_noDisk && !m_file)
        openPart();
    if (!m_noDisk) {
        // What the write adds to the part counts toward the cap before it
        // is written; bytes written over again count once.
        ByteRanges onDisk = m_onDisk;
        onDisk.add(offset, offset + bytes.size());
        const qint64 more = onDisk.coveredBytes() - m_onDisk.coveredBytes();
        if (more > 0 && !m_store->reserve(more)) {
            holdInMemory("the cache is full of songs being written or playing");
        } else {
            m_partBytes += more;
            if (writeAt(m_file->handle(), offset, bytes)) {
                m_onDisk = std::move(onDisk);
                m_oneVersion.add(offset, offset + bytes.size());
                keepIfWhole();
                return;
            }
            holdInMemory("cannot write the part file", errno);
        }
    }
    writeToMemory(offset, bytes);
    m_oneVersion.add(offset, offset + bytes.size());
}

void SongFill::end(qint64 offset) {
    std::lock_guard lock(m_mutex);
    if (!m_inResponse || m_keep || m_givenUp)
        return;
    m_inResponse = false;
    if (m_length < 0)
        m_length = offset;
    keepIfWhole();
}

void SongFill::giveUp(const char* why) {
    std::lock_guard lock(m_mutex);
    if (m_keep || m_givenUp)
        return;
    abandon(why);
    m_givenUp = true;
    m_onDisk.clear();
    m_inMemory.clear();
    m_memory.clear();
    m_memoryBytes = 0;
}

void SongFill::confirmMp3() {
    std::lock_guard lock(m_mutex);
    if (m_keep || m_givenUp || m_mp3)
        return;
    m_mp3 = true;
    keepIfWhole();
}

bool SongFill::isKept() const {
    std::lock_guard lock(m_mutex);
    return m_keep && m_keep->outcome == SongCache::Store::Keep::Outcome::Kept;
}

qint64 SongFill::bytesCovered() const {
    std::lock_guard lock(m_mutex);
    ByteRanges all = m_onDisk;
    for (const auto& [begin, end] : m_inMemory.ranges())
        all.add(begin, end);
    return all.coveredBytes();
}

qint64 SongFill::heldUntil(qint64 at) const {
    std::lock_guard lock(m_mutex);
    qint64 end = at;
    for (;;) {
        const qint64 next = std::max(m_onDisk.runEnd(end), m_inMemory.runEnd(end));
        if (next == end)
            return end;
        end = next;
    }
}

qint64 SongFill::nextHeld(qint64 at) const {
    std::lock_guard lock(m_mutex);
    qint64 next = -1;
    for (const ByteRanges* held : {&m_onDisk, &m_inMemory})
        for (const auto& [begin, end] : held->ranges())
            if (end > at) {
                const qint64 first = std::max(begin, at);
                next = next < 0 ? first : std::min(next, first);
                break;
            }
    return next;
}

QByteArray SongFill::read(qint64 at, qint64 max) const {
    std::lock_guard lock(m_mutex);
    if (max <= 0)
        return {};
    auto chunk = m_memory.upper_bound(at);
    if (chunk != m_memory.begin()) {
        --chunk;
        const qint64 chunkEnd = chunk->first + chunk->second.size();
        if (chunkEnd > at)
            return chunk->second.mid(at - chunk->first, std::min(max, chunkEnd - at));
    }
    const qint64 runEnd = m_onDisk.runEnd(at);
    if (runEnd <= at || m_readFd < 0)
        return {};
    QByteArray bytes(std::min(max, runEnd - at), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(m_readFd, bytes.data() + got, size_t(bytes.size() - got), off_t(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

qint64 SongFill::length() const {
    std::lock_guard lock(m_mutex);
    return m_length;
}

bool SongFill::isComplete() const {
    const qint64 length = this->length();
    return length > 0 && heldUntil(0) >= length;
}

QByteArray SongFill::validator() const {
    std::lock_guard lock(m_mutex);
    return responseheaders::isStrongEtag(m_etag) ? m_etag : m_lastModified;
}

int SongFill::generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

qint64 SongFill::room() const {
    std::lock_guard lock(m_mutex);
    if (m_givenUp || m_keep)
        return 0;
    return m_noDisk ? memoryRoom() : std::numeric_limits<qint64>::max();
}

void SongFill::release(qint64 at) {
    std::lock_guard lock(m_mutex);
    m_releasedTo = std::max(m_releasedTo, at);
}

qint64 SongFill::memoryRoom() const {
    qint64 released = 0;
    for (const auto& [offset, bytes] : m_memory) {
        if (offset + bytes.size() > m_releasedTo)
            break;
        released += bytes.size();
    }
    return std::max<qint64>(0, kMemoryBytes - m_memoryBytes + released);
}

void SongFill::writeToMemory(qint64 offset, QByteArrayView bytes) {
    // Bytes the reader has had go first; what still finds no room is not
    // taken (the filler asks room() before it reads).
    while (m_memoryBytes + bytes.size() > kMemoryBytes && !m_memory.empty() &&
           m_memory.begin()->first + m_memory.begin()->second.size() <= m_releasedTo) {
        m_memoryBytes -= m_memory.begin()->second.size();
        m_memory.erase(m_memory.begin());
    }
    if (m_memoryBytes + bytes.size() > kMemoryBytes)
        return;
    // Only what is not held already: chunks never overlap.
    const qint64 end = offset + bytes.size();
    qint64 at = offset;
    while (at < end) {
        const qint64 heldEnd = m_inMemory.runEnd(at);
        if (heldEnd > at) {
            at = std::min(end, heldEnd);
            continue;
        }
        qint64 pieceEnd = end;
        for (const auto& [begin, stop] : m_inMemory.ranges())
            if (begin > at) {
                pieceEnd = std::min(end, begin);
                break;
            }
        m_memory.emplace(at, bytes.sliced(at - offset, pieceEnd - at).toByteArray());
        m_memoryBytes += pieceEnd - at;
        at = pieceEnd;
    }
    m_inMemory.clear();
    for (const auto& [first, chunk] : m_memory)
        m_inMemory.add(first, first + chunk.size());
}

void SongFill::restart() {
    m_onDisk.clear();
    m_inMemory.clear();
    m_oneVersion.clear();
    m_memory.clear();
    m_memoryBytes = 0;
    m_releasedTo = 0;
    m_length = -1;
    ++m_generation;
    if (m_file) {
        m_file->resize(0);
        m_store->release(std::exchange(m_partBytes, 0));
    }
}

void SongFill::abandon(const char* why, int error) {
    if (error != 0)
        qCInfo(lcSongCache) << "not keeping" << m_url << ":" << why << ":" << std::strerror(error);
    else
        qCInfo(lcSongCache) << "not keeping" << m_url << ":" << why;
    m_keeping = false;
    // The part goes from the folder; what it holds is read on through its
    // own handle until the store is dropped, and new bytes are held in memory.
    m_noDisk = true;
    if (m_file) {
        m_file->close();
        QFile::remove(m_file->fileName());
        m_file.reset();
        m_store->release(std::exchange(m_partBytes, 0));
    }
}

void SongFill::holdInMemory(const char* why, int error) {
    if (!m_noDisk)
        abandon(why, error);
}

void SongFill::openPart() {
    std::lock_guard storeLock(m_store->mutex);
    auto file = std::make_unique<QFile>();
    if (!m_store->readyToWrite())
        return holdInMemory("no cache folder of the program's own");
    if (!cachefolder::openPart(*file, m_store->newPartPath(m_url)))
        return holdInMemory("cannot create a part file", errno);
    m_file = std::move(file);
    m_readFd = ::open(QFile::encodeName(m_file->fileName()).constData(), O_RDONLY | O_CLOEXEC);
    if (m_readFd < 0)
        holdInMemory("cannot read the part file", errno);
}

void SongFill::keepIfWhole() {
    if (!m_keeping || !m_mp3 || m_length <= 0 || !m_oneVersion.covers(0, m_length) ||
        !m_onDisk.covers(0, m_length) || !m_file)
        return;
    // Bytes past the end never arrive here: a write beyond the length is refused.
    if (m_file->size() != m_length)
        return abandon("the part file's size is not the song's");
    auto keep = std::make_shared<SongCache::Store::Keep>();
    keep->song.url = m_url;
    keep->song.etag = m_etag;
    keep->song.lastModified = m_lastModified;
    keep->song.length = m_length;
    keep->song.lastPlayedMs = QDateTime::currentMSecsSinceEpoch();
    // The worker's from here: the part and what it counts toward the cap.
    // This store reads on through m_readFd, whatever becomes of the part.
    keep->part = std::move(m_file);
    keep->partBytes = std::exchange(m_partBytes, 0);
    m_keep = keep;
    m_store->keepLater(std::move(keep), weak_from_this());
}
