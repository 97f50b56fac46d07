// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/cataloguestarts.h"

#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/startfetch.h"
#include "platform/linux/network/networkstatus.h"

#include <utility>
#include <vector>

// Drives one StartFetch through the catalogue by repeated calls of consider(), which picks the
// next song afresh from the sets of URLs kept here. The timer, link changes, a dropped start and
// the end of a fetch lead there; onEnded() first files the song under its outcome, so the next
// look passes over it. take() and yield() cut a fetch short for a play. The sets live in memory
// and last as long as this object.
CatalogueStarts::CatalogueStarts(SongCache& cache, const NetworkStatus& network,
                                 ConnectionPool& pool, std::function<bool()> othersFetching,
                                 QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_network(network)
    , m_othersFetching(std::move(othersFetching))
    , m_enabled(qEnvironmentVariable("TUNVELO_BACKGROUND_STARTS") != QLatin1String("off"))
    , m_fetch(std::make_unique<StartFetch>(pool)) {
    // Single shot, so the timer is already inactive when timeout() is emitted; a repeating one
    // would stay active and stop consider() at its first check.
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, [this] {
        // Cleared before consider(), or the songs that failed would be passed over again with no
        // timer left to bring them back.
        m_failedLately.clear();
        consider();
    });
    connect(m_fetch.get(), &StartFetch::ended, this, &CatalogueStarts::onEnded);
    // Metered or down: what is underway stops; back: the next goes.
    const auto linkChanged = [this] {
        if (m_network.isMetered() || m_network.isOffline())
            yield();
        else
            consider();
    };
    connect(&m_network, &NetworkStatus::meteredChanged, this, linkChanged);
    connect(&m_network, &NetworkStatus::offlineChanged, this, linkChanged);
}

CatalogueStarts::~CatalogueStarts() = default;

void CatalogueStarts::setCatalogue(const QList<QUrl>& urls) {
    m_urls = urls;
    m_done = false;
    if (m_enabled && !m_urls.isEmpty())
        m_wait.start(kFirstDelayMs);
}

void CatalogueStarts::consider() {
    if (!m_enabled || m_done || m_urls.isEmpty() || m_wait.isActive() || m_fetch->isUnderway())
        return;
    const CatalogueLink link{m_network.isMetered(), m_network.isOffline(), m_othersFetching(),
                             m_rangesRefused};
    if (!catalogueLinkFree(link))
        return; // before looking at 24 songs on disk
    std::vector<CatalogueEntry> entries;
    entries.reserve(size_t(m_urls.size()));
    // One entry for each URL, in the same order: the index that chooseCatalogueStart() returns is
    // used on m_urls below.
    for (const QUrl& url : std::as_const(m_urls))
        entries.push_back({m_cache.isKept(url), m_handedOver.contains(url) || m_cache.hasStart(url),
                           m_missing.contains(url),
                           m_unkept.contains(url) || m_failedLately.contains(url)});
    if (const std::optional<qsizetype> next = chooseCatalogueStart(entries, link))
        m_fetch->begin(m_urls[*next]);
    else if (m_failedLately.empty())
        m_done = true; // every start held, or not to be had in this run: no more looks
}

void CatalogueStarts::startDropped() {
    m_done = false;
    consider();
}

bool CatalogueStarts::isUnderway(const QUrl& url) const {
    return !url.isEmpty() && m_fetch->isUnderway() && m_fetch->url() == url;
}

std::optional<SongStart> CatalogueStarts::take(const QUrl& url) {
    if (!isUnderway(url))
        return std::nullopt;
    m_handedOver.insert(url);
    return m_fetch->take();
}

void CatalogueStarts::yield() {
    if (m_fetch->isUnderway())
        m_fetch->drop();
}

void CatalogueStarts::onEnded() {
    const QUrl url = m_fetch->asked();
    switch (m_fetch->outcome()) {
    case StartFetch::Outcome::Whole:
        // A start that cannot be taken, or that the cache does not keep, is filed as unkept;
        // otherwise the next look would choose the same song again.
        if (std::optional<SongStart> start = m_fetch->take(); !start || !m_cache.keepStart(*start))
            m_unkept.insert(url);
        break;
    case StartFetch::Outcome::Missing:
        m_missing.insert(url);
        Q_EMIT missing(url);
        break;
    case StartFetch::Outcome::RangesRefused:
        qCInfo(lcSongCache)
            << "the server sends whole songs for a start: no more starts fetched ahead";
        m_rangesRefused = true;
        return;
    case StartFetch::Outcome::Failed:
    case StartFetch::Outcome::None:
        // The wait holds back the whole catalogue, not just this song: a hint 10 s after the
        // failure returns early in consider(), and at 30 s the set is emptied and the song can be
        // chosen again.
        m_failedLately.insert(url);
        m_wait.start(kAfterFailureMs);
        return;
    }
    // The next, once back in the loop: the fetch that ended goes first.
    QMetaObject::invokeMethod(this, &CatalogueStarts::consider, Qt::QueuedConnection);
}
