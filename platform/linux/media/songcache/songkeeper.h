// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class NetworkStatus;
class QNetworkAccessManager;
class SongCache;
class SongFill;
struct KeptSong;

// What the playback engine asks of the kept songs: the file a song plays from
// when it is kept, a fill to keep one fetched from the network, whether the
// network is there at all, and the requests made in the background: a kept
// song revalidated with its server (If-None-Match / If-Modified-Since) each
// time it starts; a changed song is fetched whole and replaces the kept one
// for the next play, never the one playing.
//
// Lives on the GUI thread. Requests go through http_proxy when it is set, as
// GStreamer's HTTP source does.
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
    // The network's state this keeper follows.
    [[nodiscard]] const NetworkStatus& network() const { return m_network; }
    // A fill that keeps `url` once all of it has arrived.
    [[nodiscard]] std::shared_ptr<SongFill> beginFill(const QUrl& url);
    // `url` starts from its kept file: recorded as played, and revalidated
    // with the server unless offline. Returns at once.
    void playingFromDisk(const QUrl& url);
    // The kept file of `url` could not be played: dropped, fetched again.
    void dropKept(const QUrl& url);

private:
    void revalidate(const KeptSong& song);
    QNetworkAccessManager& manager();

    SongCache& m_cache;
    const NetworkStatus& m_network;
    QNetworkAccessManager* m_manager = nullptr; // made on first use, off the start-up path
};
