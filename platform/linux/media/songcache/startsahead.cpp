// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/startsahead.h"

#include "platform/linux/media/songcache/connectionpool.h"
#include "platform/linux/media/songcache/pointedstart.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/startfetch.h"
#include "platform/linux/network/networkstatus.h"

#include <utility>

StartsAhead::StartsAhead(SongCache& cache, const NetworkStatus& network, ConnectionPool& pool,
                         QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_network(network)
    , m_pool(pool)
    , m_selectedStart(std::make_unique<StartFetch>(pool))
    , m_pointedStart(std::make_unique<StartFetch>(pool)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &StartsAhead::fetchStart);
    m_rest.setSingleShot(true);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        m_pointedWaiting = true;
        considerPointed();
    });
    m_clock.start();
    // The link the selected start had may be the pointer's now.
    for (StartFetch* start : {m_selectedStart.get(), m_pointedStart.get()})
        connect(start, &StartFetch::ended, this, &StartsAhead::considerPointed);
    // So may the link the playing song read at its full speed.
    connect(&m_pool, &ConnectionPool::streamFillingEnded, this, &StartsAhead::considerPointedSoon);
    // A link that turns metered or goes down fetches nothing ahead: what is
    // underway stops, what arrived whole stays for the play request.
    const auto stopUnderway = [this] {
        for (StartFetch* start : {m_selectedStart.get(), m_pointedStart.get()})
            if (start->isUnderway() && !mayFetchAhead())
                start->drop();
    };
    connect(&m_network, &NetworkStatus::meteredChanged, this, stopUnderway);
    connect(&m_network, &NetworkStatus::offlineChanged, this, stopUnderway);
}

StartsAhead::~StartsAhead() = default;

bool StartsAhead::mayFetchAhead() const {
    return !m_network.isOffline() && !m_network.isMetered();
}

void StartsAhead::prepare(const QUrl& url) {
    const bool same = url == m_selected && !url.isEmpty();
    if (same && (m_settle.isActive() || m_selectedStart->url() == url))
        return;
    m_settle.stop();
    m_selectedStart->drop();
    m_selected = url;
    if (url.isEmpty()) {
        considerPointedSoon();
        return;
    }
    if (m_pointedStart->url() == url) {
        // Fetched for the pointer (a double click's first click, say): the
        // selection's now, and not fetched again.
        std::swap(m_selectedStart, m_pointedStart);
        return;
    }
    m_settle.start();
}

void StartsAhead::fetchStart() {
    const QUrl url = m_selected;
    if (!url.isEmpty() && mayFetchAhead() && !m_cache.isKept(url)) {
        // The selection goes first: the link is its own.
        if (m_pointedStart->isUnderway())
            m_pointedStart->drop();
        m_selectedStart->begin(url);
    }
    considerPointed();
}

void StartsAhead::preparePointed(const QUrl& url) {
    if (url == m_pointed)
        return;
    m_pointed = url;
    m_pointedWaiting = false;
    m_rest.stop();
    if (!url.isEmpty())
        m_rest.start(kRestMs);
}

void StartsAhead::considerPointedSoon() {
    // Once back in the loop: a stream dropped for another, or a play
    // request on its way, has its new stream filling by then.
    QMetaObject::invokeMethod(this, &StartsAhead::considerPointed, Qt::QueuedConnection);
}

void StartsAhead::considerPointed() {
    if (!m_pointedWaiting)
        return;
    const qint64 now = m_clock.elapsed();
    constexpr qint64 kMinuteMs = 60 * 1000;
    std::erase_if(m_pointedBegun, [now](qint64 at) { return now - at >= kMinuteMs; });
    const QUrl url = m_pointed;
    PointedFacts facts;
    facts.kept = m_cache.isKept(url);
    facts.startHeld = m_selectedStart->url() == url || m_pointedStart->url() == url ||
                      (m_selected == url && m_settle.isActive()) || m_played == url;
    facts.metered = m_network.isMetered();
    facts.offline = m_network.isOffline();
    facts.selectionFetching = m_settle.isActive() || m_selectedStart->isUnderway();
    facts.streamFilling = m_pool.streamFilling();
    facts.startsLastMinute = int(m_pointedBegun.size());
    switch (choosePointedStart(facts)) {
    case PointedChoice::Fetch:
        m_pointedWaiting = false;
        m_pointedBegun.push_back(now);
        m_pointedStart->begin(url);
        return;
    case PointedChoice::Nothing:
        m_pointedWaiting = false;
        return;
    case PointedChoice::Later:
        // The starts of the last minute are spent: asked again as the
        // oldest leaves it. The other reasons end with a call back here.
        if (facts.startsLastMinute >= kPointedStartsPerMinute)
            m_rest.start(int(m_pointedBegun.front() + kMinuteMs - now));
        return;
    }
}

std::optional<SongStart> StartsAhead::takeStart(const QUrl& url) {
    // The play request has the link to itself.
    if (m_pointedStart->isUnderway() && m_pointedStart->url() != url)
        m_pointedStart->drop();
    considerPointedSoon();
    m_played = url;
    if (url.isEmpty())
        return std::nullopt;
    if (url == m_selected)
        m_settle.stop(); // the play request fetches it now
    for (StartFetch* start : {m_selectedStart.get(), m_pointedStart.get()})
        if (start->url() == url)
            return start->take();
    return std::nullopt;
}

bool StartsAhead::hasStart(const QUrl& url) const {
    return m_selectedStart->isWholeFor(url) || m_pointedStart->isWholeFor(url);
}

bool StartsAhead::startUnderway(const QUrl& url) const {
    return !url.isEmpty() && ((m_selectedStart->isUnderway() && m_selectedStart->url() == url) ||
                              (m_pointedStart->isUnderway() && m_pointedStart->url() == url));
}
