// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

// What the cache's folder holds by this process's count, for the cap: the
// kept songs (each one's size and when it was last played) and the bytes in
// the parts this process's fills are writing. Rebuilt from the folder at
// each trim and updated as fills write, songs are kept, played and removed,
// so a write checks the cap without looking at the folder.
//
// Not thread-safe: the store guards it.
class CacheLedger {
public:
    struct Song {
        qint64 bytes = 0;
        qint64 lastPlayedMs = 0;
    };

    explicit CacheLedger(qint64 cap)
        : m_cap(cap) {}

    // The kept songs as a scan of the folder found them.
    void reset(std::map<QString, Song> kept);
    // Whether a scan has told the kept songs yet.
    [[nodiscard]] bool isKnown() const { return m_known; }

    // Counts `bytes` more in parts when they fit under the cap; false, and
    // nothing counted, when they do not.
    [[nodiscard]] bool reserve(qint64 bytes);
    // `bytes` of parts are gone (removed, or emptied for another version).
    void release(qint64 bytes);
    // A part of `partBytes` became the kept song `key` (replacing the kept
    // one of that key, if any).
    void kept(const QString& key, Song song, qint64 partBytes);
    void removed(const QString& key);
    // `key` starts playing from its file: the last to go, and never while it
    // may be playing (it is spared until another song starts from disk).
    void played(const QString& key, qint64 atMs);

    // The kept songs to remove, least recently played first and as few as
    // will do, so that `bytes` more fit under the cap: none when they fit
    // already; nothing when even removing every song that may go would not
    // make room. The song that may be playing never goes.
    [[nodiscard]] std::optional<std::vector<QString>> evictionFor(qint64 bytes) const;
    // The kept songs to remove, least recently played first, until what is
    // held fits under the cap (or nothing more may go): for a trim.
    [[nodiscard]] std::vector<QString> overCap() const;

    // Kept songs and parts together.
    [[nodiscard]] qint64 total() const { return m_keptBytes + m_partBytes; }

private:
    [[nodiscard]] std::vector<std::pair<QString, Song>> byAge() const;

    const qint64 m_cap;
    std::map<QString, Song> m_kept;
    qint64 m_keptBytes = 0;
    qint64 m_partBytes = 0;
    QString m_playing; // the song last started from disk
    bool m_known = false;
};
