// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/cacheledger.h"

#include <algorithm>

// Keeps running byte totals for kept songs and for parts, so that checking the cap is a sum and
// not a scan. A fill calls reserve before it grows; kept then moves its bytes from parts to songs,
// and release gives them back otherwise. reset replaces the songs but leaves part bytes and the
// playing key alone. evictionFor and overCap just name victims: totals change when removed is
// called.
void CacheLedger::reset(std::map<QString, Song> kept) {
    m_kept = std::move(kept);
    m_keptBytes = 0;
    for (const auto& [key, song] : m_kept)
        m_keptBytes += song.bytes;
    m_known = true;
}

bool CacheLedger::reserve(qint64 bytes) {
    if (total() + bytes > m_cap)
        return false;
    m_partBytes += bytes;
    return true;
}

void CacheLedger::release(qint64 bytes) {
    m_partBytes = std::max<qint64>(0, m_partBytes - bytes);
}

void CacheLedger::kept(const QString& key, Song song, qint64 partBytes) {
    // Drops a replaced song's bytes first; otherwise they would stay counted.
    removed(key);
    release(partBytes);
    m_kept[key] = song;
    m_keptBytes += song.bytes;
}

void CacheLedger::removed(const QString& key) {
    const auto found = m_kept.find(key);
    if (found == m_kept.end())
        return;
    m_keptBytes -= found->second.bytes;
    m_kept.erase(found);
}

void CacheLedger::played(const QString& key, qint64 atMs) {
    // Set even for a key not yet counted, so a later reset cannot expose it.
    m_playing = key;
    if (const auto found = m_kept.find(key); found != m_kept.end())
        found->second.lastPlayedMs = atMs;
}

std::vector<std::pair<QString, CacheLedger::Song>> CacheLedger::byAge() const {
    std::vector<std::pair<QString, Song>> songs;
    for (const auto& entry : m_kept)
        if (entry.first != m_playing)
            songs.push_back(entry);
    std::stable_sort(songs.begin(), songs.end(), [](const auto& a, const auto& b) {
        return a.second.lastPlayedMs < b.second.lastPlayedMs;
    });
    return songs;
}

std::optional<std::vector<QString>> CacheLedger::evictionFor(qint64 bytes) const {
    std::vector<QString> victims;
    // With cap 100, 90 held and 30 wanted, songs of 15 and 10 go: 120, 105, 95.
    qint64 total = this->total() + bytes;
    for (const auto& [key, song] : byAge()) {
        if (total <= m_cap)
            break;
        victims.push_back(key);
        total -= song.bytes;
    }
    if (total > m_cap)
        return std::nullopt;
    return victims;
}

std::vector<QString> CacheLedger::overCap() const {
    std::vector<QString> victims;
    qint64 total = this->total();
    for (const auto& [key, song] : byAge()) {
        if (total <= m_cap)
            break;
        victims.push_back(key);
        total -= song.bytes;
    }
    // Unlike evictionFor, returns its victims even if they are not enough.
    return victims;
}
