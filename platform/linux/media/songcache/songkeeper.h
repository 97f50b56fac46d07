// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/connectionpool.h"
#include "platform/linux/media/songcache/revalidator.h"
#include "platform/linux/media/songcache/songstart.h"
#include "platform/linux/media/songcache/startsahead.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class NetworkStatus;
class SongCache;
class SongFetch;
class SongFill;
struct SongRequest;

// What the playback engine asks of the kept songs: the file a song plays from
// when it is kept, a fill to keep one fetched from the network, whether the
// network is there at all, and the requests made in the background. Each of
// those jobs has its own home, which this only hands the calls to:
// ConnectionPool (the program's one pool of HTTP connections: every request
// for a song, the one a stream plays from included, and the spare
// connection), StartsAhead (the starts of the selected and the pointed
// entries, fetched ahead of the play request) and Revalidator (a kept song
// checked with its server each time it starts).
//
// Lives on the GUI thread; owns the three.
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
    // with the server (Revalidator) unless offline. Returns at once.
    void playingFromDisk(const QUrl& url);
    // The kept file of `url` could not be played: dropped, fetched again.
    void dropKept(const QUrl& url);

    // The selected entry (empty: none); see StartsAhead::prepare.
    void prepare(const QUrl& url);
    // The entry under the pointer (empty: none); see
    // StartsAhead::preparePointed.
    void preparePointed(const QUrl& url);
    // The songs of the list; see StartsAhead::setCatalogue.
    void setCatalogue(const QList<QUrl>& urls);
    // See StartsAhead::isMissing and startOutdated.
    [[nodiscard]] bool isMissing(const QUrl& url) const;
    void startOutdated(const QUrl& url);
    // The first bytes of a song played from the network have come: they are
    // its start from now on, unless one is kept already.
    void keepStart(const SongStart& start);
    // See StartsAhead::takeStart, hasStart and startUnderway.
    [[nodiscard]] std::optional<SongStart> takeStart(const QUrl& url);
    [[nodiscard]] bool hasStart(const QUrl& url) const;
    [[nodiscard]] bool startUnderway(const QUrl& url) const;

    // See ConnectionPool::setStreamFilling: no pointed start begins while
    // the playing song reads at the link's full speed.
    void setStreamFilling(const QObject* stream, bool filling);
    // See ConnectionPool::fetchSong and connectAhead.
    [[nodiscard]] std::unique_ptr<SongFetch> fetchSong(const SongRequest& request,
                                                       qint64 readBuffer = 0);
    void connectAhead(const QUrl& url);

private:
    SongCache& m_cache;
    const NetworkStatus& m_network;
    // In this order: the pool outlives the requests of the other two.
    ConnectionPool m_pool;
    StartsAhead m_startsAhead;
    Revalidator m_revalidator;
};
