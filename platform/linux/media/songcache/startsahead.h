// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/songstart.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class ConnectionPool;
class NetworkStatus;
class SongCache;
class StartFetch;

// Fetches ahead the start of the song the user has selected, and of the one
// the pointer rests on, so that a play request finds it here: when each is
// fetched, which goes first, and how many the pointer may cost a minute.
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
    // stayed selected for kSettleMs, and its song is not kept, the first
    // StartFetch::kStartBytes of it are fetched with a range request, unless
    // the network is metered or down. Only ever the selected entry: a new
    // selection drops the start fetched or underway for the last one. The
    // start of the entry under the pointer, arrived or underway, becomes the
    // selection's.
    void prepare(const QUrl& url);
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
    // The start of `url` fetched ahead, handed over (this forgets it):
    // whole, or still on its way with its request; none when neither. Ends a
    // pointed start underway for another song: the play request goes first.
    [[nodiscard]] std::optional<SongStart> takeStart(const QUrl& url);
    // Whether the start of `url` has arrived whole.
    [[nodiscard]] bool hasStart(const QUrl& url) const;
    // Whether the start of `url` is on its way.
    [[nodiscard]] bool startUnderway(const QUrl& url) const;

private:
    void fetchStart();
    void considerPointed();
    void considerPointedSoon();
    [[nodiscard]] bool mayFetchAhead() const;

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
    std::vector<qint64> m_pointedBegun; // on m_clock, within the last minute
    QUrl m_played; // the last song a play request took: its stream fetches its start
};
