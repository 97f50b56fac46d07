// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/byteranges.h"
#include "platform/linux/media/songcache/songcache.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <memory>
#include <mutex>

// One song being written to the cache as its bytes arrive, from one response
// or several (a download resumed by range). Kept in the cache once every byte
// of its length has arrived (the length from the response, Content-Length or
// Content-Range, or, when the server gave none, where a response ended) and
// the bytes are known to be MP3: the decoder took them as MP3 (confirmMp3),
// since the file is only ever played as MP3. Until then a whole song waits
// in its part file; an answer that is not a song (an error page served with
// 200, a compressed body) is given up and never kept.
// Bytes of several responses make one file only when a strong ETag, the same
// on all, says they are one version; any other response starts the file
// afresh, so a song without one is kept only when one response brought all
// of it. A song larger than the cache's cap is not written on past the cap.
//
// Thread-safe: written on a streaming thread, dropped on the GUI thread.
// Dropped before it is whole, it removes its part file.
class SongFill {
public:
    // Whether a song's first bytes (at least kHeadBytes, or all there are)
    // start as MP3 does: an ID3v2 tag, or an MPEG audio frame. For a song
    // fetched in the background, which no decoder sees before it is kept.
    // Pure.
    static constexpr qsizetype kHeadBytes = 4;
    [[nodiscard]] static bool startsAsMp3(QByteArrayView head);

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
    // Nothing of this song is kept: its bytes come from answers that cannot
    // be proven one version (a feeder that joins them itself says so), or
    // they are not MP3.
    void giveUp(const char* why);
    // The bytes of the current version (since an answer last named another)
    // are MP3: the decoder took them as MP3 and made sound of them (or, for
    // a song no decoder hears first, they start as MP3 does). Kept once
    // whole, at once if they are.
    void confirmMp3();

    // The song is in the cache.
    [[nodiscard]] bool isKept() const;
    // How many bytes of the song have arrived so far.
    [[nodiscard]] qint64 bytesCovered() const;

private:
    void restart();
    // Stops keeping the song and removes its part; `error`, an errno value,
    // says why a system call failed.
    void abandon(const char* why, int error = 0);
    void keepIfWhole();

    const std::shared_ptr<SongCache::Store> m_store;
    const QUrl m_url;
    mutable std::mutex m_mutex;
    QFile m_file;
    ByteRanges m_covered;
    qint64 m_length = -1;
    QByteArray m_etag;
    QByteArray m_lastModified;
    bool m_inResponse = false; // the bytes that arrive belong to the song
    bool m_started = false;    // a response told the validators
    bool m_kept = false;
    bool m_mp3 = false;    // confirmMp3() since an answer last named another version
    bool m_failed = false; // a write failed (a full disk): nothing more is kept
};
