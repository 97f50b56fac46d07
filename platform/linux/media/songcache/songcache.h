// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/songstart.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class SongFill;

// A song kept on disk: its file, and what the server said of it.
struct KeptSong {
    QUrl url;
    QString path;            // the whole file
    QByteArray etag;         // empty when the server sent none
    QByteArray lastModified; // as the server wrote it; empty when not sent
    qint64 length = 0;       // bytes
    qint64 lastPlayedMs = 0; // since the epoch
};

// The songs kept once heard, one file per song in a folder of the cache's own
// (see cachefolder.h: a folder it did not create is left alone):
// "<key>.mp3" with the song and "<key>.json" with its URL, validators, length,
// and "<key>.start" with a song's first bytes fetched ahead (see keepStart);
// the file's modification time and when it was last played, the key a hash
// of the URL. A song is written to "<key>.<pid>.part" while it arrives
// (SongFill) and renamed only once every byte is there and on disk, and the
// decoder took the bytes as MP3, so a crash, a full disk, a cut connection or
// an answer that is no song never leaves a file that passes for a whole song. A kept file whose
// length or modification time no longer matches its metadata is dropped when looked up. Beyond the
// size cap the songs played longest ago go first.
//
// A whole song is kept (synced, renamed into place, its record written, the
// folder trimmed) on the cache's own worker thread, one keep at a time: the
// thread that wrote its last byte goes on at once. The cap counts the parts
// being written too, checked as each write arrives.
//
// Thread-safe: the GUI thread looks songs up while fills complete on
// GStreamer's streaming threads. Fills may outlive the cache object; its
// destruction waits for the keeps handed over until then.
class SongCache {
public:
    static constexpr qint64 kDefaultCapBytes = 500LL * 1024 * 1024;

    SongCache(const QString& directory, qint64 capBytes);
    ~SongCache();
    SongCache(const SongCache&) = delete;
    SongCache& operator=(const SongCache&) = delete;

    // $XDG_CACHE_HOME/tunvelo (~/.cache/tunvelo).
    [[nodiscard]] static QString defaultDirectory();
    // TUNVELO_CACHE_MAX_BYTES when set to a number (tests use a small cap),
    // else kDefaultCapBytes.
    [[nodiscard]] static qint64 capFromEnvironment();

    [[nodiscard]] QString directory() const;
    [[nodiscard]] qint64 capBytes() const;

    // The kept song for `url` when its file is whole; a damaged one is
    // dropped, quietly. Reads one small file and looks at one more: cheap
    // enough for the play path.
    [[nodiscard]] std::optional<KeptSong> lookup(const QUrl& url);
    // As lookup, without dropping anything: for a tooltip.
    [[nodiscard]] bool isKept(const QUrl& url) const;
    // Records that `url` starts playing now (for the size cap's order).
    void markPlayed(const QUrl& url);
    // Removes the kept song for `url`, if any.
    void drop(const QUrl& url);
    // Starts writing a new copy of `url`. The kept one, if any, stays until
    // the new one is whole and replaces it. While a copy of `url` is being
    // kept, the fill keeping it (it holds every byte; lookup finds the song
    // once the keep is done), so no second copy is fetched.
    [[nodiscard]] std::shared_ptr<SongFill> beginFill(const QUrl& url);
    // Keeps `start` (whole, with its song's length and validators) in
    // "<key>.start": a line of JSON with what its server said, then the
    // bytes, all but the song's last byte at most, so that a play of it
    // always asks its server for the rest (and learns of a new version).
    // Replaces one kept before. Written to a part and renamed, so a start
    // read back is one whole. Starts are small (StartFetch::kStartBytes) and
    // few (a catalogue's): the cap does not count them. False when the
    // folder is not the cache's, the bytes do not start as MP3 does, the
    // server named no version (no strong ETag, no Last-Modified), or the
    // disk refuses.
    bool keepStart(const SongStart& start);
    // The start kept for `url`; a damaged one is removed.
    [[nodiscard]] std::optional<SongStart> startOf(const QUrl& url);
    // Whether a start is kept for `url`: reads only its first line.
    [[nodiscard]] bool hasStart(const QUrl& url) const;
    // Removes the start kept for `url` (its song's version changed).
    void dropStart(const QUrl& url);
    // Removes what exceeds the cap (least recently played first, parts being
    // written counted) and parts left by programs that ended mid-download.
    // Runs after each new song.
    void trim();
    // trim() on the cache's worker, for the start of the program: returns at
    // once.
    void cleanUpInBackground();
    // Returns once every keep and clean-up handed to the worker so far is
    // done.
    void waitForKeeps();

    struct Store;

private:
    std::shared_ptr<Store> m_store;
};
