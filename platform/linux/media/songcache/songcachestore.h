// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/songcache.h"

#include <QFile>
#include <QLoggingCategory>

#include <mutex>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcSongCache)

// The cache's folder and the file work on it, shared by the cache and its
// fills. Every call but keyFor and newPartPath expects `mutex` held.
//
// Nothing is read, written or removed until the folder is known to be the
// cache's own (cachefolder::claim); a folder that is not stays untouched.
struct SongCache::Store {
    struct Meta {
        KeptSong song;
        qint64 fileModifiedMs = -1; // the song file's, when it was kept
    };

    Store(QString directory, qint64 capBytes);

    [[nodiscard]] static QString keyFor(const QUrl& url);
    [[nodiscard]] QString songPath(const QString& key) const;
    [[nodiscard]] QString metaPath(const QString& key) const;
    // A fresh part file's name for `url`, unique in this process.
    [[nodiscard]] QString newPartPath(const QUrl& url);

    // Whether the folder is the cache's, claimed on first use (and again
    // while there is no folder yet). Logs once why it is not.
    [[nodiscard]] bool isOurs();
    // As isOurs(), claimed afresh (a song is about to be written: once per
    // song, never per byte), and creating the folder when there is none, as
    // at the first song or after it was removed while the program ran.
    [[nodiscard]] bool readyToWrite();

    // A record's bytes as the cache reads them: a record of `key` only when
    // it names the URL whose key that is, with a length. Pure.
    [[nodiscard]] static std::optional<Meta> parseMeta(QByteArrayView json, const QString& key);
    // What writeMeta() writes; parseMeta() reads it back to the same Meta.
    [[nodiscard]] static QByteArray metaJson(const Meta& meta);
    [[nodiscard]] std::optional<Meta> readMeta(const QString& key) const;
    // `sync`: on disk before it replaces the old record.
    bool writeMeta(const QString& key, const Meta& meta, bool sync);
    // The whole kept song; a damaged one is removed when `dropDamaged`.
    [[nodiscard]] std::optional<KeptSong> find(const QUrl& url, bool dropDamaged);
    void remove(const QString& key);
    // Syncs `part` to disk and renames it into place with its record; false
    // (and `part` left for its owner to remove) when it cannot be kept.
    bool keep(const QUrl& url, QFile& part, const KeptSong& song);
    // Removes parts no running program holds, damaged songs, records
    // without a song, and what exceeds the cap; only the cache's own files.
    void trim();

    const QString dir;
    const qint64 cap;
    std::mutex mutex;

private:
    std::optional<bool> m_ours; // claimed; unset while unknown or absent
    QString m_refusal;          // why it is not, as last logged
};
