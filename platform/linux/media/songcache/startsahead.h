// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/cataloguestarts.h"
#include "platform/linux/media/songcache/songstart.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ConnectionPool;
class NetworkStatus;
class SongCache;
class StartFetch;

// Fetches ahead the start of the song the user has selected, of the one the
// pointer rests on, and (CatalogueStarts) of every song of the catalogue, so
// that a play request finds it here: when each is fetched, which goes first
// (a play, then the selection, the pointer, the catalogue), and how many the
// selection and the pointer may cost a minute (startrules.h). Every start
// that arrives whole is kept on disk (SongCache::keepStart): one held there,
// or on its way for any of the three, is never asked for again. A song its
// server said it has no such song for is remembered a short while.
//
// GUI thread; owned by the SongKeeper, it fetches over the keeper's pool.
class StartsAhead : public QObject {
    Q_OBJECT
public:
    StartsAhead(SongCache& cache, const NetworkStatus& network, ConnectionPool& pool,
                QObject* parent = nullptr);
    ~StartsAhead() override;
    Q_DISABLE_COPY_MOVE(StartsAhead)

    // How long an entry stays selected before its start is fetched: arrow
    // keys run through entries faster, and a double click plays at once.
    static constexpr int kSettleMs = 300;
    // The pointer's rest before a start is fetched: longer than it stays on
    // an entry it passes over (about 40 ms an entry at a brisk move), short
    // beside the time from resting on an entry to double-clicking it.
    static constexpr int kRestMs = 150;

    // `url` is the entry the user has selected (empty: none). Once it has
    // stayed selected for kSettleMs, the first StartFetch::kStartBytes of it
    // are fetched with a range request when chooseSelectedStart allows it,
    // else as soon as the minute's budget does while it stays selected. Only
    // ever the selected entry: a new selection ends the start underway for
    // the last one. The start of the entry under the pointer, arrived or
    // underway, becomes the selection's.
    void prepare(const QUrl& url);
    // The songs of the list, whose starts are fetched in the background;
    // see CatalogueStarts.
    void setCatalogue(const QList<QUrl>& urls);
    // A weaker hint: the pointer is on `url`'s entry (empty: on none). Once
    // it has rested there for kRestMs, its start is fetched as the
    // selection's is when choosePointedStart (pointedstart.h) allows it,
    // else as soon as it does while the pointer stays. One such start at a
    // time: the next replaces it. The selected entry's start and the
    // playing song (ConnectionPool::streamFilling) go first: a pointed start
    // waits for them, and one underway for another song ends when a play
    // request comes or the selected entry's start begins. Moving off
    // withdraws nothing fetched.
    void preparePointed(const QUrl& url);
    // The start of `url` fetched ahead, handed over: whole (from memory, or
    // read from disk, where it stays), or still on its way with its request;
    // none when neither. Ends a pointed or catalogue start underway for
    // another song: the play request goes first.
    [[nodiscard]] std::optional<SongStart> takeStart(const QUrl& url);
    // Whether the start of `url` has arrived whole, here or on disk.
    [[nodiscard]] bool hasStart(const QUrl& url) const;
    // Whether the start of `url` is on its way.
    [[nodiscard]] bool startUnderway(const QUrl& url) const;
    // Whether the server said lately it has no song at `url` (see
    // stillMissing): a play request is told so without asking again.
    [[nodiscard]] bool isMissing(const QUrl& url) const;
    // The kept start of `url` is of a version its server no longer has.
    void startOutdated(const QUrl& url);

private:
    void fetchStart();
    void considerPointed();
    void considerPointedSoon();
    void onStartEnded(const StartFetch& start);
    [[nodiscard]] bool mayFetchAhead() const;
    // Held here (arrived or underway), on disk, or underway for the catalogue.
    [[nodiscard]] bool startHeld(const QUrl& url) const;
    // The selection's and the pointer's starts begun in the last minute.
    [[nodiscard]] int startsLastMinute();
    // How long until the oldest start of the last minute leaves it.
    [[nodiscard]] int msUntilBudget() const;

    SongCache& m_cache;
    const NetworkStatus& m_network;
    ConnectionPool& m_pool;
    // The selected entry's start: waiting for the entry to settle, underway,
    // or arrived whole.
    QTimer m_settle;
    QUrl m_selected;
    std::unique_ptr<StartFetch> m_selectedStart;
    // The entry under the pointer: resting (m_rest runs), rested and waiting
    // for the link (m_pointedWaiting), or its hint spent; and the one start
    // fetched for the pointer.
    QTimer m_rest;
    QUrl m_pointed;
    bool m_pointedWaiting = false;
    std::unique_ptr<StartFetch> m_pointedStart;
    QElapsedTimer m_clock;
    std::vector<qint64> m_begun;        // the selection's and pointer's starts, on m_clock
    std::map<QUrl, qint64> m_missingAt; // on m_clock
    QUrl m_played; // the last song a play request took: its stream fetches its start
    // Last: its link check reads the members above.
    CatalogueStarts m_catalogue;
};
