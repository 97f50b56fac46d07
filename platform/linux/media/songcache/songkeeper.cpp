// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songkeeper.h"

#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songfetch.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/network/networkstatus.h"

#include <QTimer>

// Gives the player one place to ask about songs kept on disk, songs being fetched and starts
// fetched ahead, and passes each call on to the cache, the network status, the pool or the starts.
// Little is decided here: only playing from disk and keeping a start add conditions of their own.
// The pool is handed to both the starts and the revalidator, so the class must declare it before
// them, since members are built in declaration order.
SongKeeper::SongKeeper(SongCache& cache, const NetworkStatus& network, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_network(network)
    , m_pool(network)
    , m_startsAhead(cache, network, m_pool)
    , m_revalidator(cache, m_pool) {}

SongKeeper::~SongKeeper() = default;

std::optional<QUrl> SongKeeper::keptFile(const QUrl& url) {
    if (const std::optional<KeptSong> kept = m_cache.lookup(url))
        return QUrl::fromLocalFile(kept->path);
    return std::nullopt;
}

// Asks the cache alone, so the answer is the same whether the network is up or down.
bool SongKeeper::playsOffline(const QUrl& url) const {
    return m_cache.isKept(url);
}

bool SongKeeper::isOffline() const {
    return m_network.isOffline();
}

bool SongKeeper::isMetered() const {
    return m_network.isMetered();
}

std::shared_ptr<SongFill> SongKeeper::beginFill(const QUrl& url) {
    return m_cache.beginFill(url);
}

// The url is captured by value because the lambda outlives this call; with this as the timer's
// context, it does not run once the keeper is destroyed.
void SongKeeper::playingFromDisk(const QUrl& url) {
    // After the play request has gone on its way: nothing here delays the start.
    QTimer::singleShot(0, this, [this, url] {
        m_cache.markPlayed(url);
        // Looked up only now, as the song may have left the cache since the call. Offline, the
        // song still counts as played but no request is made.
        if (const std::optional<KeptSong> kept = m_cache.lookup(url); kept && !isOffline())
            m_revalidator.revalidate(*kept);
    });
}

void SongKeeper::dropKept(const QUrl& url) {
    m_cache.drop(url);
}

void SongKeeper::prepare(const QUrl& url) {
    m_startsAhead.prepare(url);
}

void SongKeeper::preparePointed(const QUrl& url) {
    m_startsAhead.preparePointed(url);
}

void SongKeeper::setCatalogue(const QList<QUrl>& urls) {
    m_startsAhead.setCatalogue(urls);
}

bool SongKeeper::isMissing(const QUrl& url) const {
    return m_startsAhead.isMissing(url);
}

void SongKeeper::startOutdated(const QUrl& url) {
    m_startsAhead.startOutdated(url);
}

// The first start kept for a url stays: a later one is ignored while the cache has one, and so is
// a start without a url.
void SongKeeper::keepStart(const SongStart& start) {
    if (!start.url.isEmpty() && !m_cache.hasStart(start.url))
        m_cache.keepStart(start);
}

std::optional<SongStart> SongKeeper::takeStart(const QUrl& url) {
    return m_startsAhead.takeStart(url);
}

bool SongKeeper::hasStart(const QUrl& url) const {
    return m_startsAhead.hasStart(url);
}

bool SongKeeper::startUnderway(const QUrl& url) const {
    return m_startsAhead.startUnderway(url);
}

void SongKeeper::setStreamFilling(const QObject* stream, bool filling) {
    m_pool.setStreamFilling(stream, filling);
}

// The caller owns the fetch, and destroying it ends the request. From inside one of its signals,
// call cancel() and delete it later instead.
std::unique_ptr<SongFetch> SongKeeper::fetchSong(const SongRequest& request, qint64 readBuffer) {
    return m_pool.fetchSong(request, readBuffer);
}

void SongKeeper::connectAhead(const QUrl& url) {
    m_pool.connectAhead(url);
}
