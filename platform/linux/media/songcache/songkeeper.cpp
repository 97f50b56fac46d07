// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songkeeper.h"

#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/network/networkstatus.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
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
        if (m_startReply && !mayFetchAhead())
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
        // http_proxy and no_proxy, as GStreamer's HTTP source reads them.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        m_manager = new QNetworkAccessManager(this);
    }
    return *m_manager;
}

QNetworkRequest SongKeeper::songRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Tunvelo/" TUNVELO_VERSION));
    // The bytes as the file holds them: lengths then match the song's.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    return request;
}

bool SongKeeper::mayFetchAhead() const {
    return !m_network.isOffline() && !m_network.isMetered();
}

void SongKeeper::prepare(const QUrl& url) {
    const bool same = url == m_selected && !url.isEmpty();
    if (same && (m_settle.isActive() || m_startReply || m_startWhole))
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
    if (QNetworkReply* reply = m_startReply) {
        m_startReply = nullptr;
        reply->abort();
    }
}

void SongKeeper::fetchStart() {
    const QUrl url = m_selected;
    if (url.isEmpty() || isOffline())
        return;
    if (!mayFetchAhead() || m_cache.isKept(url)) {
        warmUp(url);
        return;
    }
    // The request opens the connection itself: no warm-up needed for it.
    m_warm = true;
    QNetworkRequest request = songRequest(url);
    request.setRawHeader("Range", "bytes=0-" + QByteArray::number(kStartBytes - 1));
    m_start = SongStart{};
    m_start.url = url;
    m_startWhole = false;
    QNetworkReply* reply = manager().get(request);
    m_startReply = reply;
    qCInfo(lcSongCache) << "fetching the start of" << url;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply != m_startReply)
            return;
        // Only a server that takes ranges can send the rest from where the
        // start ends; a song's own bytes only.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray header = reply->rawHeader("Content-Range");
        const std::optional<responseheaders::ContentRange> range =
            responseheaders::parseContentRange(header);
        if (status != 206 || !range || range->first != 0 || range->complete <= 0) {
            qCInfo(lcSongCache) << "no start fetched ahead: status" << status << header;
            dropStart();
            return;
        }
        m_start.totalLength = range->complete;
        m_start.etag = reply->rawHeader("ETag");
        m_start.lastModified = reply->rawHeader("Last-Modified");
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray bytes = reply->readAll();
        if (reply != m_startReply)
            return;
        m_start.bytes += bytes.left(std::max<qint64>(0, kStartBytes - m_start.bytes.size()));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != m_startReply)
            return;
        m_startReply = nullptr;
        const qint64 wanted = std::min(kStartBytes, m_start.totalLength);
        if (reply->error() == QNetworkReply::NoError && m_start.bytes.size() == wanted) {
            m_startWhole = true;
            qCInfo(lcSongCache) << "start fetched ahead:" << m_start.url << wanted << "bytes";
        } else {
            qCInfo(lcSongCache) << "start not fetched:" << reply->errorString();
            m_start = SongStart{};
        }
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

QNetworkReply* SongKeeper::fetchRest(const SongStart& start) {
    QNetworkRequest request = songRequest(start.url);
    request.setRawHeader("Range", "bytes=" + QByteArray::number(start.bytes.size()) + '-');
    // The rest of the same version, else the whole song: a server that
    // honours If-Range answers 200 when the song has changed since.
    if (!start.etag.isEmpty())
        request.setRawHeader("If-Range", start.etag);
    else if (!start.lastModified.isEmpty())
        request.setRawHeader("If-Range", start.lastModified);
    return manager().get(request);
}

void SongKeeper::warmUp(const QUrl& url) {
    if (m_warm || isOffline() || url.host().isEmpty())
        return;
    m_warm = true;
    qCInfo(lcSongCache) << "opening a connection to" << url.host();
    manager().connectToHost(url.host(), quint16(url.port(80)));
    Q_EMIT warmingUp(url);
}

void SongKeeper::revalidate(const KeptSong& song) {
    QNetworkRequest request = songRequest(song.url);
    if (!song.etag.isEmpty())
        request.setRawHeader("If-None-Match", song.etag);
    if (!song.lastModified.isEmpty())
        request.setRawHeader("If-Modified-Since", song.lastModified);
    QNetworkReply* reply = manager().get(request);
    struct Download {
        std::shared_ptr<SongFill> fill;
        qint64 offset = 0;
    };
    auto download = std::make_shared<Download>();
    const QUrl url = song.url;
    const QByteArray keptEtag = song.etag;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, download, url, keptEtag] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray etag = reply->rawHeader("ETag");
        if (status == 304 || status != 200 || (!etag.isEmpty() && etag == keptEtag)) {
            qCInfo(lcSongCache) << "kept song" << url << "is current, status" << status;
            reply->abort();
            return;
        }
        qCInfo(lcSongCache) << "kept song" << url << "changed on the server: fetching" << etag;
        download->fill = m_cache.beginFill(url);
        SongFill::Response response;
        response.totalLength =
            responseheaders::parseContentLength(reply->rawHeader("Content-Length")).value_or(-1);
        response.etag = etag;
        response.lastModified = reply->rawHeader("Last-Modified");
        download->fill->begin(response);
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, download] {
        const QByteArray bytes = reply->readAll();
        if (!download->fill)
            return;
        download->fill->write(download->offset, bytes);
        download->offset += bytes.size();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, download] {
        reply->deleteLater();
        if (download->fill && reply->error() == QNetworkReply::NoError)
            download->fill->end(download->offset);
    });
}
