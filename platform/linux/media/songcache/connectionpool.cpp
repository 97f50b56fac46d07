// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/connectionpool.h"

#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfetch.h"
#include "platform/linux/network/networkstatus.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QUrl>

#include <utility>

// Hands out song requests that share one lazily made QNetworkAccessManager, and tracks with a
// single timer whether an idle connection is likely to be waiting. fetchSong() stops that timer
// and a request without error restarts it; connectAhead() reads it to decide whether to open
// another.
ConnectionPool::ConnectionPool(const NetworkStatus& network, QObject* parent)
    : QObject(parent)
    , m_network(network) {}

ConnectionPool::~ConnectionPool() = default;

QNetworkAccessManager& ConnectionPool::manager() {
    if (!m_manager) {
        // http_proxy and no_proxy from the environment.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        m_manager = new QNetworkAccessManager(this);
    }
    return *m_manager;
}

std::unique_ptr<SongFetch> ConnectionPool::fetchSong(const SongRequest& request,
                                                     qint64 readBuffer) {
    auto fetch = std::make_unique<SongFetch>(manager(), request, readBuffer);
    // It takes the idle connection, if there is one; ended whole, it leaves
    // its own (kept alive) for the next.
    m_spareSince.invalidate();
    // The caller owns the fetch, so the lambda holds a plain pointer; the connection goes when the
    // fetch is destroyed.
    connect(fetch.get(), &SongFetch::finished, this, [this, fetch = fetch.get()] {
        if (fetch->error() == QNetworkReply::NoError)
            m_spareSince.start();
    });
    return fetch;
}

void ConnectionPool::connectAhead(const QUrl& url) {
    if (m_network.isOffline() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    if (m_spareSince.isValid() && m_spareSince.elapsed() < kSpareFreshMs)
        return;
    // Started when the connection is asked for, not when it is up: a second call 10 s later opens
    // nothing, one after 50 s does.
    m_spareSince.start();
    qCInfo(lcSongCache) << "opening a connection to" << url.host();
    if (url.scheme() == QLatin1String("https"))
        manager().connectToHostEncrypted(url.host(), quint16(url.port(443)));
    else
        manager().connectToHost(url.host(), quint16(url.port(80)));
}

void ConnectionPool::setStreamFilling(const QObject* stream, bool filling) {
    if (filling) {
        if (std::exchange(m_fillingStream, stream) == nullptr)
            qCInfo(lcSongCache) << "the playing song reads at the link's full speed";
    } else if (m_fillingStream == stream) {
        // Reached for the recorded stream alone: if B took over from A, a late "not filling" from
        // A leaves B in place.
        qCInfo(lcSongCache) << "the playing song's queue is full, or it ended";
        // Cleared before the signal, so that a slot asking streamFilling() already gets false.
        m_fillingStream = nullptr;
        Q_EMIT streamFillingEnded();
    }
}
