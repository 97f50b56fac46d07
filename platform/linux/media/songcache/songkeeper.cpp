// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songkeeper.h"

#include "platform/linux/media/songcache/pointedstart.h"
#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfetch.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/media/songcache/startfetch.h"
#include "platform/linux/network/networkstatus.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QTimer>

#include <algorithm>
#include <utility>

SongStart::SongStart() = default;
SongStart::~SongStart() = default;
SongStart::SongStart(SongStart&&) noexcept = default;
SongStart& SongStart::operator=(SongStart&&) noexcept = default;

SongKeeper::SongKeeper(SongCache& cache, const NetworkStatus& network, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_network(network)
    , m_selectedStart(std::make_unique<StartFetch>(*this))
    , m_pointedStart(std::make_unique<StartFetch>(*this)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &SongKeeper::fetchStart);
    m_rest.setSingleShot(true);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        m_pointedWaiting = true;
        considerPointed();
    });
    m_clock.start();
    // The link the selected start had may be the pointer's now.
    for (StartFetch* start : {m_selectedStart.get(), m_pointedStart.get()})
        connect(start, &StartFetch::ended, this, &SongKeeper::considerPointed);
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

bool SongKeeper::isMetered() const {
    return m_network.isMetered();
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

void SongKeeper::fetchStart() {
    const QUrl url = m_selected;
    if (!url.isEmpty() && mayFetchAhead() && !m_cache.isKept(url)) {
        // The selection goes first: the link is its own.
        if (m_pointedStart->isUnderway())
            m_pointedStart->drop();
        m_selectedStart->begin(url);
    }
    considerPointed();
}

void SongKeeper::preparePointed(const QUrl& url) {
    if (url == m_pointed)
        return;
    m_pointed = url;
    m_pointedWaiting = false;
    m_rest.stop();
    if (!url.isEmpty())
        m_rest.start(kRestMs);
}

void SongKeeper::setStreamFilling(const QObject* stream, bool filling) {
    if (filling) {
        if (std::exchange(m_fillingStream, stream) == nullptr)
            qCInfo(lcSongCache) << "the playing song reads at the link's full speed";
    } else if (m_fillingStream == stream) {
        qCInfo(lcSongCache) << "the playing song's queue is full, or it ended";
        m_fillingStream = nullptr;
        considerPointedSoon();
    }
}

void SongKeeper::considerPointedSoon() {
    // Once back in the loop: a stream dropped for another, or a play
    // request on its way, has its new stream filling by then.
    QMetaObject::invokeMethod(this, &SongKeeper::considerPointed, Qt::QueuedConnection);
}

void SongKeeper::considerPointed() {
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
    facts.streamFilling = m_fillingStream != nullptr;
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

std::optional<SongStart> SongKeeper::takeStart(const QUrl& url) {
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

bool SongKeeper::hasStart(const QUrl& url) const {
    return m_selectedStart->isWholeFor(url) || m_pointedStart->isWholeFor(url);
}

bool SongKeeper::startUnderway(const QUrl& url) const {
    return !url.isEmpty() && ((m_selectedStart->isUnderway() && m_selectedStart->url() == url) ||
                              (m_pointedStart->isUnderway() && m_pointedStart->url() == url));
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
    struct NewVersion {
        std::shared_ptr<SongFill> fill; // once the song changed
        QByteArray head;                // its first bytes, until judged
        bool judged = false;
    };
    const auto newVersion = std::make_shared<NewVersion>();
    const auto done = [this, fetch] {
        const auto it = std::find_if(m_revalidations.begin(), m_revalidations.end(),
                                     [fetch](const auto& f) { return f.get() == fetch; });
        if (it != m_revalidations.end()) {
            it->release()->deleteLater();
            m_revalidations.erase(it);
        }
    };
    connect(fetch, &SongFetch::answered, this, [this, fetch, url, keptEtag, done, newVersion] {
        const SongAnswer& answer = fetch->answer();
        if (answer.status != 200 || (!answer.etag.isEmpty() && answer.etag == keptEtag)) {
            qCInfo(lcSongCache) << "kept song" << url << "is current, status" << answer.status;
            done();
            return;
        }
        qCInfo(lcSongCache) << "kept song" << url << "changed on the server: fetching"
                            << answer.etag;
        newVersion->fill = m_cache.beginFill(url);
        fetch->keepInto(newVersion->fill);
    });
    // No decoder hears the new version before it replaces the kept one: it
    // is kept only when its first bytes start as MP3 does (a portal's page
    // or a compressed body does not).
    const auto readOn = [fetch, newVersion] {
        const QByteArray bytes = fetch->read();
        if (!newVersion->fill || newVersion->judged)
            return;
        newVersion->head +=
            bytes.first(std::min(bytes.size(), SongFill::kHeadBytes - newVersion->head.size()));
        if (newVersion->head.size() < SongFill::kHeadBytes && !fetch->isFinished())
            return;
        newVersion->judged = true;
        if (SongFill::startsAsMp3(newVersion->head))
            newVersion->fill->confirmMp3();
        else
            newVersion->fill->giveUp("not an MP3 stream");
    };
    connect(fetch, &SongFetch::readyRead, this, readOn);
    connect(fetch, &SongFetch::finished, this, [readOn, done] {
        readOn();
        done();
    });
}
