// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/startsahead.h"

#include "platform/linux/media/songcache/connectionpool.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/startfetch.h"
#include "platform/linux/media/songcache/startrules.h"
#include "platform/linux/network/networkstatus.h"

#include <algorithm>
#include <utility>

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
} // namespace

StartsAhead::StartsAhead(SongCache& cache, const NetworkStatus& network, ConnectionPool& pool,
                         QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_network(network)
    , m_pool(pool)
    , m_selectedStart(std::make_unique<StartFetch>(pool))
    , m_pointedStart(std::make_unique<StartFetch>(pool))
    , m_catalogue(cache, network, pool, [this] {
        return m_settle.isActive() || m_selectedStart->isUnderway() ||
               m_pointedStart->isUnderway() || m_pool.streamFilling();
    }) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &StartsAhead::fetchStart);
    m_rest.setSingleShot(true);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        m_pointedWaiting = true;
        considerPointed();
    });
    m_clock.start();
    // The link the selected start had may be the pointer's or the catalogue's now.
    for (StartFetch* start : {m_selectedStart.get(), m_pointedStart.get()})
        connect(start, &StartFetch::ended, this, [this, start] { onStartEnded(*start); });
    // So may the link the playing song read at its full speed.
    connect(&m_pool, &ConnectionPool::streamFillingEnded, this, &StartsAhead::considerPointedSoon);
    connect(&m_catalogue, &CatalogueStarts::missing, this,
            [this](const QUrl& url) { m_missingAt[url] = m_clock.elapsed(); });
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

bool StartsAhead::startHeld(const QUrl& url) const {
    return m_selectedStart->url() == url || m_pointedStart->url() == url ||
           m_catalogue.isUnderway(url) || m_cache.hasStart(url);
}

int StartsAhead::startsLastMinute() {
    const qint64 now = m_clock.elapsed();
    std::erase_if(m_begun, [now](qint64 at) { return now - at >= kMinuteMs; });
    return int(m_begun.size());
}

int StartsAhead::msUntilBudget() const {
    return m_begun.empty()
               ? 0
               : int(std::max<qint64>(1, m_begun.front() + kMinuteMs - m_clock.elapsed()));
}

bool StartsAhead::isMissing(const QUrl& url) const {
    const auto found = m_missingAt.find(url);
    return found != m_missingAt.end() && stillMissing(found->second, m_clock.elapsed());
}

void StartsAhead::startOutdated(const QUrl& url) {
    m_cache.dropStart(url);
    m_catalogue.startDropped();
}

void StartsAhead::setCatalogue(const QList<QUrl>& urls) {
    m_catalogue.setCatalogue(urls);
}

void StartsAhead::onStartEnded(const StartFetch& start) {
    switch (start.outcome()) {
    case StartFetch::Outcome::Whole:
        // Kept, so that it is never fetched again; the one in memory serves
        // a play request without a read.
        m_cache.keepStart(start.start());
        break;
    case StartFetch::Outcome::Missing:
        m_missingAt[start.asked()] = m_clock.elapsed();
        break;
    default:
        break;
    }
    considerPointed();
    considerPointedSoon(); // and the catalogue's, once back in the loop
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
    m_settle.start(kSettleMs);
}

void StartsAhead::fetchStart() {
    const QUrl url = m_selected;
    if (!url.isEmpty()) {
        const SelectedFacts facts{m_cache.isKept(url),   startHeld(url), m_network.isMetered(),
                                  m_network.isOffline(), isMissing(url), startsLastMinute()};
        switch (chooseSelectedStart(facts)) {
        case StartChoice::Fetch:
            // The selection goes first: the link is its own.
            if (m_pointedStart->isUnderway())
                m_pointedStart->drop();
            m_catalogue.yield();
            m_begun.push_back(m_clock.elapsed());
            m_selectedStart->begin(url);
            break;
        case StartChoice::Later:
            // While it stays selected: once the oldest start leaves the minute.
            m_settle.start(msUntilBudget());
            break;
        case StartChoice::Nothing:
            break;
        }
    }
    considerPointed();
    considerPointedSoon();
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
    // request on its way, has its new stream filling by then. The
    // catalogue goes after the pointer.
    QMetaObject::invokeMethod(
        this,
        [this] {
            considerPointed();
            m_catalogue.consider();
        },
        Qt::QueuedConnection);
}

void StartsAhead::considerPointed() {
    if (!m_pointedWaiting)
        return;
    const QUrl url = m_pointed;
    PointedFacts facts;
    facts.kept = m_cache.isKept(url);
    facts.startHeld =
        startHeld(url) || (m_selected == url && m_settle.isActive()) || m_played == url;
    facts.metered = m_network.isMetered();
    facts.offline = m_network.isOffline();
    facts.selectionFetching = m_settle.isActive() || m_selectedStart->isUnderway();
    facts.streamFilling = m_pool.streamFilling();
    facts.startsLastMinute = startsLastMinute();
    facts.missing = isMissing(url);
    switch (choosePointedStart(facts)) {
    case StartChoice::Fetch:
        m_pointedWaiting = false;
        m_catalogue.yield();
        m_begun.push_back(m_clock.elapsed());
        m_pointedStart->begin(url);
        return;
    case StartChoice::Nothing:
        m_pointedWaiting = false;
        return;
    case StartChoice::Later:
        // The starts of the last minute are spent: asked again as the
        // oldest leaves it. The other reasons end with a call back here.
        if (facts.startsLastMinute >= kStartsPerMinute)
            m_rest.start(msUntilBudget());
        return;
    }
}

std::optional<SongStart> StartsAhead::takeStart(const QUrl& url) {
    // The play request has the link to itself.
    if (m_pointedStart->isUnderway() && m_pointedStart->url() != url)
        m_pointedStart->drop();
    if (!m_catalogue.isUnderway(url))
        m_catalogue.yield();
    considerPointedSoon();
    m_played = url;
    if (url.isEmpty())
        return std::nullopt;
    if (url == m_selected)
        m_settle.stop(); // the play request fetches it now
    for (StartFetch* start : {m_selectedStart.get(), m_pointedStart.get()})
        if (start->url() == url)
            return start->take();
    if (m_catalogue.isUnderway(url))
        return m_catalogue.take(url);
    return m_cache.startOf(url);
}

bool StartsAhead::hasStart(const QUrl& url) const {
    return m_selectedStart->isWholeFor(url) || m_pointedStart->isWholeFor(url) ||
           (!url.isEmpty() && m_cache.hasStart(url));
}

bool StartsAhead::startUnderway(const QUrl& url) const {
    return !url.isEmpty() && ((m_selectedStart->isUnderway() && m_selectedStart->url() == url) ||
                              (m_pointedStart->isUnderway() && m_pointedStart->url() == url) ||
                              m_catalogue.isUnderway(url));
}
