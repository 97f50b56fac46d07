// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songkeeper.h"

#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/network/networkstatus.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

SongKeeper::SongKeeper(SongCache& cache, const NetworkStatus& network, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_network(network) {}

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

void SongKeeper::revalidate(const KeptSong& song) {
    QNetworkRequest request(song.url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Tunvelo/" TUNVELO_VERSION));
    // The bytes as the file holds them: lengths then match the song's.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!song.etag.isEmpty())
        request.setRawHeader("If-None-Match", song.etag);
    if (!song.lastModified.isEmpty())
        request.setRawHeader("If-Modified-Since", song.lastModified);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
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
        bool known = false;
        const qint64 length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        response.totalLength = known ? length : -1;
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
