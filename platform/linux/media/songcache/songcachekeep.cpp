// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The store's worker and its ledger: keeping a whole song off the writer's
// thread, and the cap as songs are written.

#include "platform/linux/media/songcache/cachefolder.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

void syncDirectory(const QString& directory) {
    const QByteArray path = QFile::encodeName(directory);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool renameFile(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

void SongCache::Store::keepLater(std::shared_ptr<Keep> keep, std::weak_ptr<SongFill> fill) {
    {
        std::lock_guard ledgerLock(m_ledgerMutex);
        m_inFlight[keyFor(keep->song.url)] = {keep, std::move(fill)};
    }
    // The worker ends with the store, which it never owns: `this` outlives it.
    m_worker.start([this, keep = std::move(keep)] {
        if (this->keep(*keep)) {
            std::lock_guard lock(mutex);
            trim();
        }
    });
}

void SongCache::Store::trimLater() {
    m_worker.start([this] {
        std::lock_guard lock(mutex);
        trim();
    });
}

void SongCache::Store::waitForWorker() {
    m_worker.waitForDone();
}

std::shared_ptr<SongFill> SongCache::Store::fillBeingKept(const QUrl& url) {
    std::lock_guard ledgerLock(m_ledgerMutex);
    const auto found = m_inFlight.find(keyFor(url));
    return found == m_inFlight.end() ? nullptr : found->second.fill.lock();
}

bool SongCache::Store::reserve(qint64 bytes) {
    {
        std::lock_guard ledgerLock(m_ledgerMutex);
        if (m_ledger.reserve(bytes))
            return true;
    }
    // Songs must go first: their files are removed before the bytes are
    // written, so the folder never holds more than the cap.
    std::lock_guard lock(mutex);
    std::optional<std::vector<QString>> evicted;
    {
        std::lock_guard ledgerLock(m_ledgerMutex);
        evicted = m_ledger.evictionFor(bytes);
        if (!evicted)
            return false;
        for (const QString& key : *evicted)
            m_ledger.removed(key);
        if (!m_ledger.reserve(bytes))
            return false;
    }
    for (const QString& key : *evicted) {
        qCInfo(lcSongCache) << "evicting" << key << "to make room for a song being written";
        remove(key);
    }
    return true;
}

void SongCache::Store::release(qint64 bytes) {
    std::lock_guard ledgerLock(m_ledgerMutex);
    m_ledger.release(bytes);
}

void SongCache::Store::played(const QString& key, qint64 atMs) {
    std::lock_guard ledgerLock(m_ledgerMutex);
    m_ledger.played(key, atMs);
}

void SongCache::Store::removePart(const QString& path) {
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    cachefolder::removeOwn(path.left(slash), path.mid(slash + 1));
}

bool SongCache::Store::keep(Keep& keep) {
    QFile& part = *keep.part;
    const QString partPath = part.fileName();
    const QString key = keyFor(keep.song.url);
    // Told to the fill and to beginFill at once, under the ledger's lock.
    const auto settle = [&](Keep::Outcome outcome) {
        keep.outcome = outcome;
        const auto found = m_inFlight.find(key);
        if (found != m_inFlight.end() && found->second.keep.get() == &keep)
            m_inFlight.erase(found);
    };
    // Whatever happens, the part no longer counts as one being written.
    const auto fail = [&](const char* why, int error = 0) {
        if (error != 0)
            qCWarning(lcSongCache) << "cannot keep" << keep.song.url << "in" << dir << ":" << why
                                   << ":" << std::strerror(error);
        else
            qCInfo(lcSongCache) << "not keeping" << keep.song.url << ":" << why;
        part.close();
        removePart(partPath);
        std::lock_guard ledgerLock(m_ledgerMutex);
        m_ledger.release(keep.partBytes);
        settle(Keep::Outcome::Failed);
        return false;
    };
    if (keep.song.length > cap)
        return fail("larger than the cache");
    // The part is this keep's alone (locked while open, so no trim takes
    // it): synced, and its record written, without the store's lock, so a
    // lookup meanwhile waits for no disk.
    if (!part.flush() || ::fsync(part.handle()) != 0)
        return fail("cannot sync the song", errno);
    Meta meta;
    meta.song = keep.song;
    meta.song.path = songPath(key);
    const std::optional<cachefolder::FileFacts> written = cachefolder::facts(partPath);
    meta.fileModifiedMs = written ? written->modifiedMs : -1;
    const QString recordPart = writeMetaPart(meta, true);
    if (recordPart.isEmpty())
        return fail("cannot write the record", errno);
    {
        // Both renames at once for anyone who looks: a lookup finds the old
        // song or the new one, never the new song with the old record.
        std::lock_guard lock(mutex);
        const bool songInPlace = renameFile(partPath, meta.song.path);
        const int error = errno;
        if (!songInPlace || !renameFile(recordPart, metaPath(key))) {
            const int renameError = songInPlace ? errno : error;
            removePart(recordPart);
            if (songInPlace)
                remove(key);
            return fail("cannot rename the song into place", renameError);
        }
        std::lock_guard ledgerLock(m_ledgerMutex);
        m_ledger.kept(key, {keep.song.length, keep.song.lastPlayedMs}, keep.partBytes);
        settle(Keep::Outcome::Kept);
    }
    // Closed only now: while open, its lock told other programs' clean-ups
    // that the part was being written.
    part.close();
    syncDirectory(dir);
    qCInfo(lcSongCache) << "kept" << keep.song.url << keep.song.length << "bytes";
    return true;
}
