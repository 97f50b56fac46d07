// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/songfetch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class SongKeeper;

// Watches for an away server's return through the proxy in front of it.
// The proxy stays up while the server is away, so a connection to it says
// nothing: each attempt is one request for one byte of the song (a range
// `bytes=N-N`, with If-Range naming the version heard), through the
// keeper's connections. The proxy's 502, 503 or 504, or no answer, is the
// server still away; any other answer is the server back, and the watch
// ends with back(). An attempt not answered within `timeoutMs` is given up
// and made afresh.
//
// GUI thread.
class OriginProbe : public QObject {
    Q_OBJECT
public:
    explicit OriginProbe(SongKeeper& keeper, QObject* parent = nullptr);
    ~OriginProbe() override;
    Q_DISABLE_COPY_MOVE(OriginProbe)

    // Watches with `request` (replacing any earlier watch): the first
    // attempt after everyMs(), each next one everyMs() after the one before
    // began.
    void watch(const SongRequest& request, std::function<int()> everyMs, int timeoutMs);
    void stop();
    [[nodiscard]] bool isWatching() const { return m_watching; }
    // Attempts made since the last watch() began.
    [[nodiscard]] int attempts() const { return m_attempts; }

    // The one-byte request that watches `url` at the song's byte `byte`.
    [[nodiscard]] static SongRequest oneByte(const QUrl& url, qint64 byte,
                                             const QByteArray& validator);

Q_SIGNALS:
    // The server answered through the proxy.
    void back();

private:
    void attempt();
    void onAnswer();
    void endAttempt();
    void scheduleNext();

    SongKeeper& m_keeper;
    SongRequest m_request;
    std::function<int()> m_everyMs;
    int m_timeoutMs = 0;
    int m_attempts = 0;
    bool m_watching = false;
    std::unique_ptr<SongFetch> m_fetch;
    QTimer m_next;
    QTimer m_timeout;
    QElapsedTimer m_sinceAttempt;
};
