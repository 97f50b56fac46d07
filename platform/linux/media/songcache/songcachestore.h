// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/cacheledger.h"
#include "platform/linux/media/songcache/songcache.h"

#include <QFile>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcSongCache)

// The cache's folder and the file work on it, shared by the cache and its
// fills. Every call expects `mutex` held, but keyFor, newPartPath and those
// said to take the locks themselves.
//
// Nothing is read, written or removed until the folder is known to be the
// cache's own (cachefolder::claim); a folder that is not stays untouched.
//
// Songs are kept on the store's worker, one thread, one keep or trim at a
// time in the order handed over, so no caller waits for the disk's syncs.
//
// Locks, always taken in this order and never the other way: a fill's own
// mutex, then `mutex` (the folder), then the ledger's. The worker takes no
// fill's mutex; the ledger's is held for no system call.
struct SongCache::Store {
    struct Meta {
        KeptSong song;
        qint64 fileModifiedMs = -1; // the song file's, when it was kept
    };

    // A whole song handed over to be kept: its part, what its record says,
    // and how it went, for the fill that handed it over.
    struct Keep {
        enum class Outcome { InFlight, Kept, Failed };
        std::unique_ptr<QFile> part; // open; the worker's alone from here on
        KeptSong song;
        qint64 partBytes = 0; // what the part counts toward the cap
        std::atomic<Outcome> outcome{Outcome::InFlight};
    };

    Store(QString directory, qint64 capBytes);

    [[nodiscard]] static QString keyFor(const QUrl& url);
    [[nodiscard]] QString songPath(const QString& key) const;
    [[nodiscard]] QString metaPath(const QString& key) const;
    [[nodiscard]] QString startPath(const QString& key) const;
    // A fresh part file's name for `url`, unique in this process.
    [[nodiscard]] QString newPartPath(const QUrl& url);

    // Whether the folder is the cache's, claimed on first use (and again
    // while there is no folder yet). Logs once why it is not.
    [[nodiscard]] bool isOurs();
    // As isOurs(), claimed afresh (a song is about to be written: once per
    // song, never per byte), and creating the folder when there is none, as
    // at the first song or after it was removed while the program ran.
    [[nodiscard]] bool readyToWrite();

    // A whole number a record holds (a JSON number, exact in a double); any
    // other value, `fallback`. Never a cast of a double out of range. Pure.
    [[nodiscard]] static qint64 wholeNumber(const QJsonValue& value, qint64 fallback);
    // A record's bytes as the cache reads them: a record of `key` only when
    // it names the URL whose key that is, with a length. Pure.
    [[nodiscard]] static std::optional<Meta> parseMeta(QByteArrayView json, const QString& key);
    // What writeMeta() writes; parseMeta() reads it back to the same Meta.
    [[nodiscard]] static QByteArray metaJson(const Meta& meta);
    [[nodiscard]] std::optional<Meta> readMeta(const QString& key) const;
    // `sync`: on disk before it replaces the old record.
    bool writeMeta(const QString& key, const Meta& meta, bool sync);
    // The record written whole to a new part file (synced when `sync`), to
    // be renamed into place: its path, or empty when it cannot be written.
    // Needs no lock.
    [[nodiscard]] QString writeMetaPart(const Meta& meta, bool sync);
    // A kept start's first line as the cache reads it: a start of `key`
    // only when it names the URL whose key that is, with the song's length
    // and a byte count no larger. `bytes` stays empty. Pure.
    [[nodiscard]] static std::optional<SongStart>
    parseStartHead(QByteArrayView line, const QString& key, qint64* byteCount);
    // What keepStart writes before the bytes: one line, then '\n'.
    [[nodiscard]] static QByteArray startHead(const SongStart& start);
    // The whole kept song; a damaged one is removed when `dropDamaged`.
    [[nodiscard]] std::optional<KeptSong> find(const QUrl& url, bool dropDamaged);
    void remove(const QString& key);
    // Removes parts no running program holds, damaged songs, records
    // without a song, and what exceeds the cap (parts being written
    // counted); only the cache's own files. Learns the kept songs for the
    // ledger.
    void trim();

    // Keeps `keep` on the worker, after whatever was handed over before:
    // syncs its part, renames it into place with its record, then trims.
    // `fill` is the fill it came from, given to beginFill for the same
    // song until the keep is done. Takes the locks itself; never blocks.
    void keepLater(std::shared_ptr<Keep> keep, std::weak_ptr<SongFill> fill);
    // trim() on the worker. Takes the locks itself.
    void trimLater();
    // Returns once what was handed to the worker so far is done. Never
    // with `mutex` held.
    void waitForWorker();
    // The fill whose keep of `url` is under way; null when none is. Takes
    // the ledger's lock itself.
    [[nodiscard]] std::shared_ptr<SongFill> fillBeingKept(const QUrl& url);

    // The cap as songs are written. Counts `bytes` more in this process's
    // parts; first removes the least recently played kept songs when the
    // cap needs it. False, nothing counted, when nothing can make room.
    // Takes the locks itself: `mutex` only when songs must go, so a write
    // that fits waits for no file work.
    [[nodiscard]] bool reserve(qint64 bytes);
    // `bytes` of this process's parts are gone. Takes the ledger's lock.
    void release(qint64 bytes);
    // `key` starts playing from its file. Takes the ledger's lock.
    void played(const QString& key, qint64 atMs);

    const QString dir;
    const qint64 cap;
    std::mutex mutex;

private:
    // readyToWrite without learning the kept songs.
    [[nodiscard]] bool claimToWrite();
    // What keepLater runs on the worker; true once the song is in place.
    bool keep(Keep& keep);
    void removePart(const QString& path);

    std::optional<bool> m_ours; // claimed; unset while unknown or absent
    QString m_refusal;          // why it is not, as last logged

    std::mutex m_ledgerMutex; // the last lock taken; guards the two below
    CacheLedger m_ledger;
    struct InFlight {
        std::shared_ptr<Keep> keep;
        std::weak_ptr<SongFill> fill;
    };
    std::map<QString, InFlight> m_inFlight; // by key

    // Last: destroyed first, it waits for the keep in flight while the
    // rest of the store is still there.
    QThreadPool m_worker;
};
