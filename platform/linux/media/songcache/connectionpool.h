// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class NetworkStatus;
class QNetworkAccessManager;
class QUrl;
class SongFetch;
struct SongRequest;

// The program's one pool of HTTP connections: every request for a song's
// bytes, the one a stream plays from included, goes out through fetchSong(),
// over kept-alive connections and through http_proxy when it is set. It also
// keeps a spare connection ready for the next request, and knows whether the
// playing song reads the link at its full speed.
//
// GUI thread; owned by the SongKeeper, it owns the QNetworkAccessManager.
class ConnectionPool : public QObject {
    Q_OBJECT
public:
    explicit ConnectionPool(const NetworkStatus& network, QObject* parent = nullptr);
    ~ConnectionPool() override;
    Q_DISABLE_COPY_MOVE(ConnectionPool)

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

    // The playing stream (`stream`, the feed's identity) reads the network
    // at the link's full speed (`filling`): its queue has not filled since it
    // began or last ran low.
    void setStreamFilling(const QObject* stream, bool filling);
    // Whether a stream reads at the link's full speed now.
    [[nodiscard]] bool streamFilling() const { return m_fillingStream != nullptr; }

Q_SIGNALS:
    // The stream that read at the link's full speed no longer does: its
    // queue filled, or it ended. The link is free for requests made ahead.
    void streamFillingEnded();

private:
    QNetworkAccessManager& manager();

    const NetworkStatus& m_network;
    QNetworkAccessManager* m_manager = nullptr; // made on first use, off the start-up path
    // Since a connection was left idle in the pool; invalid while none is.
    QElapsedTimer m_spareSince;
    const QObject* m_fillingStream = nullptr;
};
