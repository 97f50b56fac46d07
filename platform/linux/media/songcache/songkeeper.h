// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class NetworkStatus;
class QNetworkAccessManager;
class SongCache;
class SongFetch;
class SongFill;
class StartFetch;
struct KeptSong;
struct SongRequest;

// The first bytes of a song fetched ahead of its play request, with what the
// server said of the whole song.
struct SongStart {
    SongStart();
    ~SongStart();
    SongStart(SongStart&&) noexcept;
    SongStart& operator=(SongStart&&) noexcept;
    Q_DISABLE_COPY(SongStart)

    QUrl url;
    QByteArray bytes;        // from the song's first byte on
    qint64 totalLength = -1; // the whole song's, from Content-Range; -1 before the answer
    QByteArray etag;
    QByteArray lastModified;
    // A start still on its way: its request, answered or not, from which the
    // rest of its range is read (`bytes` holds what came so far).
    std::unique_ptr<SongFetch> underway;
};

// What the playback engine asks of the kept songs: the file a song plays from
// when it is kept, a fill to keep one fetched from the network, whether the
// network is there at all, and the requests made in the background: a kept
// song revalidated with its server (If-None-Match / If-Modified-Since) each
// time it starts; a changed song is fetched whole and replaces the kept one
// for the next play, never the one playing.
//
// It also fetches ahead the start of the song the user has selected, and of
// the one the pointer rests on, so that a play request finds it here (see
// prepare() and preparePointed()), and opens the connection to
// the server early so that the first request finds it made.
//
// It holds the program's one pool of HTTP connections: every request for a
// song, the one a stream plays from included, goes through fetchSong().
//
// Lives on the GUI thread. Requests go through http_proxy when it is set,
// over kept-alive connections.
class SongKeeper : public QObject {
    Q_OBJECT
public:
    SongKeeper(SongCache& cache, const NetworkStatus& network, QObject* parent = nullptr);
    ~SongKeeper() override;
    Q_DISABLE_COPY_MOVE(SongKeeper)

    // The kept file for `url` as a file:// URL when the whole song is on
    // disk; a damaged one is dropped.
    [[nodiscard]] std::optional<QUrl> keptFile(const QUrl& url);
    // Whether `url` would play without a network.
    [[nodiscard]] bool playsOffline(const QUrl& url) const;
    [[nodiscard]] bool isOffline() const;
    // The system reports the network as metered (paid by the byte).
    [[nodiscard]] bool isMetered() const;
    // The network's state this keeper follows.
    [[nodiscard]] const NetworkStatus& network() const { return m_network; }
    // A fill that keeps `url` once all of it has arrived.
    [[nodiscard]] std::shared_ptr<SongFill> beginFill(const QUrl& url);
    // `url` starts from its kept file: recorded as played, and revalidated
    // with the server unless offline. Returns at once.
    void playingFromDisk(const QUrl& url);
    // The kept file of `url` could not be played: dropped, fetched again.
    void dropKept(const QUrl& url);

    // Enough for the engine's lead (150 ms, 2.4 KB at 128 kbit/s) and one
    // round trip of a slow link (300 ms at 1 Mbit/s, 37 KB) before the rest
    // of the song, requested at the play request, arrives.
    static constexpr qint64 kStartBytes = 64 * 1024;
    // How long an entry stays selected before its start is fetched: arrow
    // keys run through entries faster, and a double click plays at once.
    static constexpr int kSettleMs = 300;

    // `url` is the entry the user has selected (empty: none). Once it has
    // stayed selected for kSettleMs, and its song is not kept, the first
    // kStartBytes of it are fetched with a range request, unless the network
    // is metered or down. Only ever the selected entry: a new selection
    // drops the start fetched or underway for the last one. The start of the
    // entry under the pointer, arrived or underway, becomes the selection's.
    void prepare(const QUrl& url);
    // A weaker hint: the pointer is on `url`'s entry (empty: on none). Once
    // it has rested there for kRestMs, its start is fetched as the
    // selection's is when choosePointedStart (pointedstart.h) allows it,
    // else as soon as it does while the pointer stays. One such start at a
    // time: the next replaces it. The selected entry's start and the
    // playing song go first: a pointed start waits for them, and one
    // underway for another song ends when a play request comes or the
    // selected entry's start begins. Moving off withdraws nothing fetched.
    void preparePointed(const QUrl& url);
    // The pointer's rest before a start is fetched: longer than it stays on
    // an entry it passes over (about 40 ms an entry at a brisk move), short
    // beside the time from resting on an entry to double-clicking it.
    static constexpr int kRestMs = 150;
    // The playing stream (`stream`, the feed's identity) reads the network
    // at the link's full speed (`filling`): its queue has not filled since it
    // began or last ran low. No pointed start begins meanwhile.
    void setStreamFilling(const QObject* stream, bool filling);
    // The start of `url` fetched ahead, handed over (the keeper forgets it):
    // whole, or still on its way with its request; none when neither. Ends a
    // pointed start underway for another song: the play request goes first.
    [[nodiscard]] std::optional<SongStart> takeStart(const QUrl& url);
    // Whether the start of `url` has arrived whole.
    [[nodiscard]] bool hasStart(const QUrl& url) const;
    // Whether the start of `url` is on its way.
    [[nodiscard]] bool startUnderway(const QUrl& url) const;
    // A request for a song's bytes over the shared connections; see
    // SongFetch. `readBuffer` bounds what waits unread (0: no bound).
    [[nodiscard]] std::unique_ptr<SongFetch> fetchSong(const SongRequest& request,
                                                       qint64 readBuffer = 0);
    // Sees that a connection to `url`'s server (its name looked up, and
    // through the proxy when one is set) waits in the pool for the next
    // request, so that it costs one round trip, not two or three: one is
    // opened unless one was left open lately (a request that ended whole
    // leaves its own). Nothing while offline.
    void connectAhead(const QUrl& url);
    // A connection left idle this long may have been closed by either end.
    static constexpr qint64 kSpareFreshMs = 45000;

private:
    void revalidate(const KeptSong& song);
    QNetworkAccessManager& manager();
    void fetchStart();
    void considerPointed();
    void considerPointedSoon();
    [[nodiscard]] bool mayFetchAhead() const;

    SongCache& m_cache;
    const NetworkStatus& m_network;
    QNetworkAccessManager* m_manager = nullptr; // made on first use, off the start-up path
    // Since a connection was left idle in the pool; invalid while none is.
    QElapsedTimer m_spareSince;
    // The selected entry's start: waiting for the entry to settle, underway,
    // or arrived whole.
    QTimer m_settle;
    QUrl m_selected;
    std::unique_ptr<StartFetch> m_selectedStart;
    // The entry under the pointer: resting (m_rest runs), rested and waiting
    // for the link (m_pointedWaiting), or its hint spent; and the one start
    // fetched for the pointer.
    QTimer m_rest;
    QUrl m_pointed;
    bool m_pointedWaiting = false;
    std::unique_ptr<StartFetch> m_pointedStart;
    QElapsedTimer m_clock;
    std::vector<qint64> m_pointedBegun; // on m_clock, within the last minute
    const QObject* m_fillingStream = nullptr;
    QUrl m_played; // the last song a play request took: its stream fetches its start
    // Kept songs being revalidated (and fetched again when changed).
    std::vector<std::unique_ptr<SongFetch>> m_revalidations;
};
