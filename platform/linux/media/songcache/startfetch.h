// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/gstreamer/startlead.h"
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

    // The highest bit rate the songs come in.
    static constexpr qint64 kHighestBitrate = 320'000;
    // What a slow link takes to bring the first bytes of the rest once the
    // play request is made: a new connection and the request, two round
    // trips of 500 ms.
    static constexpr qint64 kSlowLinkRestMs = 1000;
    // A start plays while the rest is asked for: it holds the most the
    // output ever waits for before it starts (the longest gap in arrival
    // the lead rule covers) and the slow link's wait for the rest, at the
    // highest bit rate: 160,000 bytes, 4 s at 320 kbit/s, 10 s at 128.
    static constexpr qint64 kStartBytes =
        (kStartLeadMostMs + kSlowLinkRestMs) * kHighestBitrate / 8000;

    // How the last fetch ended.
    enum class Outcome {
        None,          // none ended yet, or one is underway
        Whole,         // the start arrived whole
        Missing,       // the server has no such song (404, 410)
        RangesRefused, // the server sent the whole song, or no length
        Failed,        // the network failed, or another answer came
    };

    // Drops what it held and fetches the start of `url`.
    void begin(const QUrl& url);
    // Forgets the start; ends a fetch underway.
    void drop();
    [[nodiscard]] Outcome outcome() const { return m_outcome; }
    // The song begin() last asked for, whatever came of it.
    [[nodiscard]] QUrl asked() const { return m_asked; }
    // The start arrived whole (isWholeFor), else an empty one.
    [[nodiscard]] const SongStart& start() const { return m_start; }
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
    Outcome m_outcome = Outcome::None;
    QUrl m_asked;
};
