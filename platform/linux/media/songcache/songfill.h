// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/byteranges.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songstart.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <map>
#include <memory>
#include <mutex>

// The store of one song's bytes from the network, between the answers and
// the decoder: every byte received stays here until the song is kept whole
// or the store is dropped, and the decoder reads only from here.
//
// Held bytes live in a part file in the cache folder; where there is none of
// the program's own, the song is larger than the cache, or the disk refuses
// a write, in memory, up to kMemoryBytes (bytes the decoder has had go first
// when more must be held). The store knows which spans it holds, of one
// version only: an answer that names another version (its ETag, its
// Last-Modified or its length differ) empties it. A part file holds only
// bytes that arrived: a hole stays a hole, known by the spans.
//
// Kept in the cache once every byte of its length has arrived (the length
// from the response, Content-Length or Content-Range, or, when the server
// gave none, where a response ended) and the bytes are known to be MP3: the
// decoder took them as MP3 (confirmMp3), since the file is only ever played
// as MP3. Until then a whole song waits in its part file; an answer that is
// not a song (an error page served with 200, a compressed body) is given up
// and never kept. Bytes of several responses are kept as one file only when
// a strong ETag, the same on all, says they are one version; joined on a
// weaker validator (a range answered for an If-Range date) they are held
// for playing, and the song is kept only if one response brings it whole.
// A song larger than the cache's cap is not written to disk, and the bytes
// of the parts being written count toward the cap as they arrive: a write
// that would take the cache past it first removes the songs played longest
// ago, and where none can go, the rest of the song is held in memory.
//
// Keeping is handed to the cache's worker: from the last byte on, the store
// takes no more bytes and reads on from its own handle on the part, while
// the worker syncs and renames it; isKept() says when that is done.
//
// Thread-safe; its mutex is taken before the store's (songcachestore.h).
// Dropped before it is whole, it removes its part file; dropped while its
// keep is under way, the keep goes on.
class SongFill : public std::enable_shared_from_this<SongFill> {
public:
    // Whether a song's first bytes (at least kHeadBytes, or all there are)
    // start as MP3 does: an ID3v2 tag, or an MPEG audio frame. For a song
    // fetched in the background, which no decoder sees before it is kept.
    // Pure.
    static constexpr qsizetype kHeadBytes = 4;
    [[nodiscard]] static bool startsAsMp3(QByteArrayView head);

    // What may be held in memory: 32 MiB is a whole song of 14 minutes at
    // 320 kbps (35 at 128 kbps), so a song held there plays through any
    // outage as from disk, while a stream that cannot use the disk never
    // costs more resident memory than that.
    static constexpr qint64 kMemoryBytes = 32LL * 1024 * 1024;

    // What a response says of the bytes that follow.
    struct Response {
        qint64 offset = 0;       // the first body byte's place in the song
        qint64 totalLength = -1; // the whole song's length; -1 when not told
        QByteArray etag;
        QByteArray lastModified;
    };

    SongFill(std::shared_ptr<SongCache::Store> store, QUrl url);
    ~SongFill();
    SongFill(const SongFill&) = delete;
    SongFill& operator=(const SongFill&) = delete;

    [[nodiscard]] QUrl url() const { return m_url; }

    // A new response begins; its bytes follow through write().
    void begin(const Response& response);
    // A response that is not the song (an error page): its bytes are ignored.
    void ignoreResponse();
    // Bytes of the song at `offset`.
    void write(qint64 offset, QByteArrayView bytes);
    // The current response ended normally at `offset`: the song's end when
    // no length was given.
    void end(qint64 offset);
    // A range at or past the end was refused (416) with the song's whole
    // length: the song is that long. Kept when every byte of it has come and
    // the part holds no more, so a song since replaced by a shorter one is not.
    void endsAt(qint64 length);
    // Nothing of this song is kept or held: its bytes are not MP3.
    void giveUp(const char* why);
    // The bytes of the current version (since an answer last named another)
    // are MP3: the decoder took them as MP3 and made sound of them (or, for
    // a song no decoder hears first, they start as MP3 does). Kept once
    // whole, at once if they are.
    void confirmMp3();

    // The song is in the cache: its keep is done. False while the keep is
    // under way, when the store already holds every byte and takes no more.
    [[nodiscard]] bool isKept() const;
    // How many bytes of the song are held.
    [[nodiscard]] qint64 bytesCovered() const;

    // Reading what is held.
    // Where the held run of bytes from `at` ends: `at` when the byte at `at`
    // is not held, so also the first byte to ask the network for.
    [[nodiscard]] qint64 heldUntil(qint64 at) const;
    // The first held byte at or past `at`; -1 when none is.
    [[nodiscard]] qint64 nextHeld(qint64 at) const;
    // Up to `max` held bytes from `at` on (fewer at the end of a run).
    [[nodiscard]] QByteArray read(qint64 at, qint64 max) const;
    // The song's length once an answer told it (or its end came); -1 before.
    [[nodiscard]] qint64 length() const;
    // Every byte of the song is held.
    [[nodiscard]] bool isComplete() const;
    // What names the held version in If-Range: its strong ETag, else its
    // Last-Modified date; empty before an answer.
    [[nodiscard]] QByteArray validator() const;
    // The song's first `max` bytes (all but the last of a shorter song) with what its
    // answer said of it, when they are held, proved one version as a kept
    // song's bytes are, and the decoder took them as MP3 (confirmMp3); an
    // empty start when not.
    // (Defined beside the kept starts, songcachestarts.cpp.)
    [[nodiscard]] SongStart startOf(qint64 max) const;
    // Counts the versions held: it changes each time the store empties
    // for another version, so a reader knows its bytes are gone.
    [[nodiscard]] int generation() const;
    // How many more bytes can be taken now (memory is bounded; the disk is
    // bounded by the cache's cap, checked as the song arrives).
    [[nodiscard]] qint64 room() const;
    // The reader has had every byte before `at`: in memory, those may go
    // when room is needed.
    void release(qint64 at);

private:
    void restart();
    // Opens the part file, or holds in memory when it cannot.
    void openPart();
    // Stops keeping the song and removes its part from the folder; `error`,
    // an errno value, says why a system call failed. What is held stays.
    void abandon(const char* why, int error = 0);
    // Holds what the disk cannot: from here on, new bytes go to memory.
    void holdInMemory(const char* why, int error = 0);
    void writeToMemory(qint64 offset, QByteArrayView bytes);
    void keepIfWhole();
    [[nodiscard]] qint64 memoryRoom() const;

    const std::shared_ptr<SongCache::Store> m_store;
    const QUrl m_url;
    mutable std::mutex m_mutex;
    std::unique_ptr<QFile> m_file; // the part being written; handed over to be kept
    int m_readFd = -1;             // the part, read on after it is kept or removed
    qint64 m_partBytes = 0;        // what the part counts toward the cap
    ByteRanges m_onDisk;
    ByteRanges m_inMemory;
    std::map<qint64, QByteArray> m_memory; // chunks by their first byte
    qint64 m_memoryBytes = 0;
    qint64 m_releasedTo = 0;
    ByteRanges m_oneVersion; // what a strong ETag proves one version, for keeping
    qint64 m_length = -1;
    QByteArray m_etag;
    QByteArray m_lastModified;
    int m_generation = 0;
    bool m_inResponse = false; // the bytes that arrive belong to the song
    bool m_started = false;    // a response told the validators
    // Handed over to be kept: set once, and nothing more is taken.
    std::shared_ptr<SongCache::Store::Keep> m_keep;
    bool m_mp3 = false;     // confirmMp3() since an answer last named another version
    bool m_noDisk = false;  // nothing more is written to disk
    bool m_keeping = true;  // the song may still be kept
    bool m_givenUp = false; // not a song: nothing is held
};
