// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/startfetch.h"

#include "platform/linux/media/songcache/connectionpool.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfetch.h"

#include <algorithm>
#include <utility>

StartFetch::StartFetch(ConnectionPool& pool, QObject* parent)
    : QObject(parent)
    , m_pool(pool) {}

StartFetch::~StartFetch() = default;

void StartFetch::begin(const QUrl& url) {
    drop();
    m_outcome = Outcome::None;
    m_asked = url;
    SongRequest request;
    request.url = url;
    request.to = kStartBytes - 1;
    m_start.url = url;
    m_fetch = m_pool.fetchSong(request);
    qCInfo(lcSongCache) << "fetching the start of" << url;
    connect(m_fetch.get(), &SongFetch::answered, this, &StartFetch::onAnswered);
    connect(m_fetch.get(), &SongFetch::readyRead, this, [this] {
        m_start.bytes +=
            m_fetch->read().left(std::max<qint64>(0, kStartBytes - m_start.bytes.size()));
    });
    connect(m_fetch.get(), &SongFetch::finished, this, &StartFetch::onFinished);
}

void StartFetch::drop() {
    m_start = SongStart{};
    m_whole = false;
    // Perhaps from inside one of its signals: it goes once back in the loop.
    if (SongFetch* fetch = m_fetch.release()) {
        fetch->disconnect(this);
        fetch->deleteLater();
    }
}

void StartFetch::onAnswered() {
    // Only a server that takes ranges can send the rest from where the
    // start ends; a song's own bytes only.
    const SongAnswer& answer = m_fetch->answer();
    if (answer.status != 206 || answer.offset != 0 || answer.totalLength <= 0) {
        qCInfo(lcSongCache) << "no start fetched ahead: status" << answer.status;
        drop();
        m_outcome = answer.status == 404 || answer.status == 410   ? Outcome::Missing
                    : answer.status == 200 || answer.status == 206 ? Outcome::RangesRefused
                                                                   : Outcome::Failed;
        Q_EMIT ended();
        return;
    }
    m_start.totalLength = answer.totalLength;
    m_start.etag = answer.etag;
    m_start.lastModified = answer.lastModified;
}

void StartFetch::onFinished() {
    m_start.bytes += m_fetch->read().left(std::max<qint64>(0, kStartBytes - m_start.bytes.size()));
    const qint64 wanted = std::min(kStartBytes, m_start.totalLength);
    if (m_fetch->error() == QNetworkReply::NoError && m_start.bytes.size() == wanted) {
        m_whole = true;
        m_outcome = Outcome::Whole;
        qCInfo(lcSongCache) << "start fetched ahead:" << m_start.url << wanted << "bytes";
    } else {
        qCInfo(lcSongCache) << "start not fetched:" << m_fetch->errorString();
        m_start = SongStart{};
        m_outcome = Outcome::Failed;
    }
    // Not here, inside its own signal: once back in the event loop.
    m_fetch.release()->deleteLater();
    Q_EMIT ended();
}

std::optional<SongStart> StartFetch::take() {
    if (!m_whole && !m_fetch)
        return std::nullopt;
    if (m_fetch) {
        // Its reader now: the rest of the range goes to it.
        m_fetch->disconnect(this);
        m_start.underway = std::move(m_fetch);
    }
    m_whole = false;
    return std::exchange(m_start, SongStart{});
}
