// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/songstart.h"
#include "platform/linux/media/songcache/startrules.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class ConnectionPool;
class NetworkStatus;
class SongCache;
class StartFetch;

// The catalogue's starts, fetched once in the background and kept on disk
// (SongCache::keepStart), so that any song of it starts at once, the first
// time too: one at a time, in the catalogue's order, only while nothing
// else uses the link and it is neither metered nor down, and never again
// while a start is kept (it is revalidated when played). Which one is next
// is chooseCatalogueStart's (startrules.h).
//
// TUNVELO_BACKGROUND_STARTS=off turns it off (tests that count every
// request the program makes).
//
// GUI thread; owned by StartsAhead, it fetches over the keeper's pool.
class CatalogueStarts : public QObject {
    Q_OBJECT
public:
    // `othersFetching`: whether a play, the selection or the pointer has the
    // link now; consider() is called again once that changes.
    CatalogueStarts(SongCache& cache, const NetworkStatus& network, ConnectionPool& pool,
                    std::function<bool()> othersFetching, QObject* parent = nullptr);
    ~CatalogueStarts() override;
    Q_DISABLE_COPY_MOVE(CatalogueStarts)

    // The first start goes this long after the catalogue is known: the
    // program's own start and a first play go first.
    static constexpr int kFirstDelayMs = 2000;
    // After a start that failed on the network, the next waits this long;
    // then that one is asked for again.
    static constexpr int kAfterFailureMs = 30 * 1000;

    // The songs of the catalogue, in the order their starts are fetched.
    void setCatalogue(const QList<QUrl>& urls);
    // Fetches the next start when the rule allows it now.
    void consider();
    // Whether the start of `url` is on its way.
    [[nodiscard]] bool isUnderway(const QUrl& url) const;
    // The start of `url` still on its way, handed over to a play request
    // with its request (see StartFetch::take); none when it is not.
    [[nodiscard]] std::optional<SongStart> take(const QUrl& url);
    // A kept start was dropped (its song's version changed): fetched again.
    void startDropped();
    // Ends the start underway, if any (the link goes to a play or the
    // selection); it is asked for again later.
    void yield();

Q_SIGNALS:
    // The server said it has no such song.
    void missing(const QUrl& url);

private:
    void onEnded();

    SongCache& m_cache;
    const NetworkStatus& m_network;
    std::function<bool()> m_othersFetching;
    const bool m_enabled;
    QList<QUrl> m_urls;
    std::unique_ptr<StartFetch> m_fetch;
    QTimer m_wait;               // the first delay, or the wait after a failure
    std::set<QUrl> m_handedOver; // to a play, whose stream keeps its start
    std::set<QUrl> m_missing;
    std::set<QUrl> m_unkept;       // the disk refused their start: not asked again in this run
    std::set<QUrl> m_failedLately; // asked again after the wait
    bool m_rangesRefused = false;
    // Nothing is left to fetch in this run: the songs on disk are not
    // looked at again on every hint.
    bool m_done = false;
};
