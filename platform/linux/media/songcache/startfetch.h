// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/songstart.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class ConnectionPool;
class SongFetch;

// One song's first kStartBytes, fetched ahead of its play request by one
// range request over the program's connections (ConnectionPool): none,
// underway, or arrived whole. Only a server that answers the range (206
// from the first byte, with the song's length) gives a start.
//
// GUI thread.
class StartFetch : public QObject {
    Q_OBJECT
public:
    explicit StartFetch(ConnectionPool& pool, QObject* parent = nullptr);
    ~StartFetch() override;
    Q_DISABLE_COPY_MOVE(StartFetch)

    // Enough for the engine's lead (150 ms, 2.4 KB at 128 kbit/s) and one
    // round trip of a slow link (300 ms at 1 Mbit/s, 37 KB) before the rest
    // of the song, requested at the play request, arrives.
    static constexpr qint64 kStartBytes = 64 * 1024;

    // Drops what it held and fetches the start of `url`.
    void begin(const QUrl& url);
    // Forgets the start; ends a fetch underway.
    void drop();
    // The song whose start is underway or whole; empty when none.
    [[nodiscard]] QUrl url() const { return m_start.url; }
    [[nodiscard]] bool isUnderway() const { return m_fetch != nullptr; }
    [[nodiscard]] bool isWholeFor(const QUrl& url) const {
        return m_whole && !url.isEmpty() && m_start.url == url;
    }
    // The start, handed over whole or with its request still underway;
    // either way this holds none afterwards.
    [[nodiscard]] std::optional<SongStart> take();

Q_SIGNALS:
    // The fetch underway ended, with the start whole or without one.
    void ended();

private:
    void onAnswered();
    void onFinished();

    ConnectionPool& m_pool;
    SongStart m_start;
    std::unique_ptr<SongFetch> m_fetch;
    bool m_whole = false;
};
