// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songkeeper.h"

#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfetch.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/network/networkstatus.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QTimer>

#include <algorithm>
#include <utility>

SongKeeper::SongKeeper(SongCache& cache, const NetworkStatus& network, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_network(network) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &SongKeeper::fetchStart);
    // A link that turns metered or goes down fetches nothing ahead: what is
    // underway stops, what arrived whole stays for the play request.
    const auto stopUnderway = [this] {
        if (m_startFetch && !mayFetchAhead())
            dropStart();
    };
    connect(&m_network, &NetworkStatus::meteredChanged, this, stopUnderway);
    connect(&m_network, &NetworkStatus::offlineChanged, this, stopUnderway);
}

SongKeeper::~SongKeeper() = default;

std::optional<QUrl> SongKeeper::keptFile(const QUrl& url) {
    if (const std::optional<KeptSong> kept = m_cache.lookup(url))
        return QUrl::fromLocalFile(kept->path);
    return std::nullopt;
}

bool SongKeeper::playsOffline(const QUrl& url) const {
    return m_cache.isKept(url);
}

bool SongKeeper::isOffline() const {
    return m_network.isOffline();
}

std::shared_ptr<SongFill> SongKeeper::beginFill(const QUrl& url) {
    return m_cache.beginFill(url);
}

void SongKeeper::playingFromDisk(const QUrl& url) {
    // After the play request has gone on its way: nothing here delays the start.
    QTimer::singleShot(0, this, [this, url] {
        m_cache.markPlayed(url);
        if (const std::optional<KeptSong> kept = m_cache.lookup(url); kept && !isOffline())
            revalidate(*kept);
    });
}

void SongKeeper::dropKept(const QUrl& url) {
    m_cache.drop(url);
}

QNetworkAccessManager& SongKeeper::manager() {
    if (!m_manager) {
        // http_proxy and no_proxy from the environment.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        m_manager = new QNetworkAccessManager(this);
    }
    return *m_manager;
}

std::unique_ptr<SongFetch> SongKeeper::fetchSong(const SongRequest& request, qint64 readBuffer) {
    auto fetch = std::make_unique<SongFetch>(manager(), request, readBuffer);
    // It takes the idle connection, if there is one; ended whole, it leaves
    // its own (kept alive) for the next.
    m_spareSince.invalidate();
    connect(fetch.get(), &SongFetch::finished, this, [this, fetch = fetch.get()] {
        if (fetch->error() == QNetworkReply::NoError)
            m_spareSince.start();
    });
    return fetch;
}

bool SongKeeper::mayFetchAhead() const {
    return !m_network.isOffline() && !m_network.isMetered();
}

void SongKeeper::prepare(const QUrl& url) {
    const bool same = url == m_selected && !url.isEmpty();
    if (same && (m_settle.isActive() || m_startFetch || m_startWhole))
        return;
    dropStart();
    m_selected = url;
    if (!url.isEmpty())
        m_settle.start();
}

void SongKeeper::dropStart() {
    m_settle.stop();
    m_start = SongStart{};
    m_startWhole = false;
    // Perhaps from inside one of its signals: it goes once back in the loop.
    if (SongFetch* fetch = m_startFetch.release()) {
        fetch->disconnect(this);
        fetch->deleteLater();
    }
}

void SongKeeper::fetchStart() {
    const QUrl url = m_selected;
    if (url.isEmpty() || !mayFetchAhead() || m_cache.isKept(url))
        return;
    SongRequest request;
    request.url = url;
    request.to = kStartBytes - 1;
    m_start = SongStart{};
    m_start.url = url;
    m_startWhole = false;
    m_startFetch = fetchSong(request);
    SongFetch* fetch = m_startFetch.get();
    qCInfo(lcSongCache) << "fetching the start of" << url;
    connect(fetch, &SongFetch::answered, this, [this, fetch] {
        // Only a server that takes ranges can send the rest from where the
        // start ends; a song's own bytes only.
        if (fetch != m_startFetch.get())
            return;
        const SongAnswer& answer = fetch->answer();
        if (answer.status != 206 || answer.offset != 0 || answer.totalLength <= 0) {
            qCInfo(lcSongCache) << "no start fetched ahead: status" << answer.status;
            dropStart();
            return;
        }
        m_start.totalLength = answer.totalLength;
        m_start.etag = answer.etag;
        m_start.lastModified = answer.lastModified;
    });
    connect(fetch, &SongFetch::readyRead, this, [this, fetch] {
        if (fetch != m_startFetch.get())
            return;
        const QByteArray bytes = fetch->read();
        m_start.bytes += bytes.left(std::max<qint64>(0, kStartBytes - m_start.bytes.size()));
    });
    connect(fetch, &SongFetch::finished, this, [this, fetch] {
        if (fetch != m_startFetch.get())
            return;
        m_start.bytes +=
            fetch->read().left(std::max<qint64>(0, kStartBytes - m_start.bytes.size()));
        const qint64 wanted = std::min(kStartBytes, m_start.totalLength);
        if (fetch->error() == QNetworkReply::NoError && m_start.bytes.size() == wanted) {
            m_startWhole = true;
            qCInfo(lcSongCache) << "start fetched ahead:" << m_start.url << wanted << "bytes";
        } else {
            qCInfo(lcSongCache) << "start not fetched:" << fetch->errorString();
            m_start = SongStart{};
        }
        // Not here, inside its own signal: once back in the event loop.
        m_startFetch.release()->deleteLater();
    });
}

std::optional<SongStart> SongKeeper::takeStart(const QUrl& url) {
    if (url != m_selected || url.isEmpty())
        return std::nullopt;
    m_settle.stop(); // the play request fetches it now
    if (!m_startWhole) {
        dropStart();
        return std::nullopt;
    }
    std::optional<SongStart> start = std::exchange(m_start, SongStart{});
    m_startWhole = false;
    return start;
}

bool SongKeeper::hasStart(const QUrl& url) const {
    return m_startWhole && m_start.url == url;
}

void SongKeeper::connectAhead(const QUrl& url) {
    if (isOffline() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    if (m_spareSince.isValid() && m_spareSince.elapsed() < kSpareFreshMs)
        return;
    m_spareSince.start();
    qCInfo(lcSongCache) << "opening a connection to" << url.host();
    if (url.scheme() == QLatin1String("https"))
        manager().connectToHostEncrypted(url.host(), quint16(url.port(443)));
    else
        manager().connectToHost(url.host(), quint16(url.port(80)));
}

void SongKeeper::revalidate(const KeptSong& song) {
    SongRequest request;
    request.url = song.url;
    request.ifNoneMatch = song.etag;
    request.ifModifiedSince = song.lastModified;
    m_revalidations.push_back(fetchSong(request));
    SongFetch* fetch = m_revalidations.back().get();
    const QUrl url = song.url;
    const QByteArray keptEtag = song.etag;
    const auto done = [this, fetch] {
        const auto it = std::find_if(m_revalidations.begin(), m_revalidations.end(),
                                     [fetch](const auto& f) { return f.get() == fetch; });
        if (it != m_revalidations.end()) {
            it->release()->deleteLater();
            m_revalidations.erase(it);
        }
    };
    connect(fetch, &SongFetch::answered, this, [this, fetch, url, keptEtag, done] {
        const SongAnswer& answer = fetch->answer();
        if (answer.status != 200 || (!answer.etag.isEmpty() && answer.etag == keptEtag)) {
            qCInfo(lcSongCache) << "kept song" << url << "is current, status" << answer.status;
            done();
            return;
        }
        qCInfo(lcSongCache) << "kept song" << url << "changed on the server: fetching"
                            << answer.etag;
        fetch->keepInto(m_cache.beginFill(url));
    });
    connect(fetch, &SongFetch::readyRead, this, [fetch] { fetch->read(); });
    connect(fetch, &SongFetch::finished, this, [fetch, done] {
        fetch->read();
        done();
    });
}
