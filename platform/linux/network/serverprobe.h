// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QHostAddress;
class QSocketNotifier;

// Watches for an away server's return with connection attempts and no
// requests, to where a URL's requests go: its server, or the proxy that the
// environment names for it. One attempt at a time; an accepted connection is
// closed at once, and the watch ends with back(). An attempt the host does
// not answer is given up after `timeoutMs` and made afresh.
//
// GUI thread.
class ServerProbe : public QObject {
    Q_OBJECT
public:
    explicit ServerProbe(QObject* parent = nullptr);
    ~ServerProbe() override;
    Q_DISABLE_COPY_MOVE(ServerProbe)

    // Watches `url`'s server (replacing any earlier watch): the first attempt
    // after everyMs(), each next one everyMs() after the one before began.
    void watch(const QUrl& url, std::function<int()> everyMs, int timeoutMs);
    void stop();
    [[nodiscard]] bool isWatching() const { return !m_url.isEmpty(); }
    // Connection attempts made since the last watch() began.
    [[nodiscard]] int attempts() const { return m_attempts; }

    // Where a request for `url` connects: host and port of its server, or of
    // the proxy in front of it.
    struct Endpoint {
        QString host;
        quint16 port = 0;
        bool operator==(const Endpoint&) const = default;
    };
    [[nodiscard]] static Endpoint endpointFor(const QUrl& url);
    // Whether requests for `url` go through a proxy: connections then reach
    // the proxy, which stays up while the server behind it is away.
    [[nodiscard]] static bool throughProxy(const QUrl& url);

Q_SIGNALS:
    // The server (or its proxy) accepted a connection.
    void back();

private:
    void attempt();
    void connectTo(const QHostAddress& address);
    void onWritable();
    void attemptFailed(const QString& why);
    void endAttempt();
    void scheduleNext();

    QUrl m_url;
    Endpoint m_endpoint;
    std::function<int()> m_everyMs;
    int m_timeoutMs = 0;
    int m_attempts = 0;
    QTimer m_next;
    QTimer m_timeout;
    // The attempt under way: a non-blocking socket, and what tells when its
    // connection was accepted or refused. One connect() an attempt (Qt's
    // own sockets try a refused address twice).
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    int m_lookup = -1; // a name being looked up
    QElapsedTimer m_sinceAttempt;
};
